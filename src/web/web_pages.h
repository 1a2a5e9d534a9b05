#pragma once
// The server-rendered pages: the ranking (the rank page's order, numbers, medals and band
// colours), a program's page with its results of the last scoring run, the battle viewer, and
// the plain error page. Every text from a record is escaped.

#include <string>
#include <vector>

#include "web/web_model.h"

std::string rankingPage(const WebSnapshot& snapshot);
std::string programPage(const WebProgram& program, const std::vector<WebResult>& results,
                        bool complete);
std::string battlePage(const WebProgram& one, const WebProgram& two);
std::string errorPage(int status, const std::string& message);
