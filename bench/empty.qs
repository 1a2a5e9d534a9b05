#name "main"

// Nothing at all: what a run costs as a whole process (start-up, loading, the pool).
export int main() {
    return 0;
}
