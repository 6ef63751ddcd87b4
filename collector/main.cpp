#include "collector/collector_program.h"

int main(int argc, char** argv) {
    return collector::RunCollector({argv + 1, argv + argc});
}
