#pragma once
// The JSON answers of /api/: the ranking, one program with its results, the status, errors.
// Fields as docs/web.md lists them; nothing of a key or a source is in any record the web
// holds, so none can be in an answer.

#include <string>
#include <vector>

#include "web/web_model.h"

std::string rankingJson(const WebSnapshot& snapshot);
std::string programJson(const WebProgram& program, const std::vector<WebResult>& results,
                        bool complete);
std::string statusJson(const WebStatus& status);
std::string errorJson(const std::string& message);
