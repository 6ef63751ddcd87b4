/*
 * Turns the collector's command-line arguments into a Command and runs the batch export.
 * ParseCommandLine checks each argument against a table that pairs option names with
 * BatchArguments members. RunBatch exports the databases of fromDir into a temporary XML file,
 * copies it to output, and maps each outcome to an exit code with an English message.
 */
#include "collector/batch_mode.h"

#include "collector/collector_texts.h"
#include "counterparties/export_counterparties.h"
#include "counterparties/file_copy.h"

#include <cstdio>
#include <iterator>

namespace collector {
namespace {

// Links an option name to the BatchArguments member that receives its value, so parsing and the
// missing-option check both walk one table.
struct Option {
    std::string_view name;
    std::string BatchArguments::*field;
};

// A row's position here is also its index in ParseCommandLine's given flags, so a new option needs
// only a row here and a member in BatchArguments.
constexpr Option kOptions[] = {
    {"--from-dir", &BatchArguments::fromDir},
    {"--output", &BatchArguments::output},
};

// Builds the Bad command, carrying the text that is printed before the usage.
Command bad(std::string problem) {
    Command command;
    command.kind = CommandKind::Bad;
    command.problem = std::move(problem);
    return command;
}

}  // namespace

Command ParseCommandLine(const std::vector<std::string>& arguments) {
    Command command;
    if (arguments.empty()) return command;  // the window
    // One flag per row of kOptions, used to reject a repeated option and to find options left out.
    bool given[std::size(kOptions)] = {};
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // Help wins over any argument after it, but an error in an earlier argument is returned
        // first.
        if (argument == "--help" || argument == "-h") {
            command.kind = CommandKind::Help;
            return command;
        }
        std::string_view name = argument;
        std::optional<std::string> value;
        // Only an argument starting with "--" is split at its first '='. "--output=a.xml" gives
        // name "--output" and value "a.xml", while "-x=1" stays whole and is reported as unknown.
        if (size_t equals = argument.find('='); argument.starts_with("--") && equals != std::string::npos) {
            name = std::string_view(argument).substr(0, equals);
            value = argument.substr(equals + 1);
        }
        size_t option = 0;
        while (option < std::size(kOptions) && kOptions[option].name != name) ++option;
        if (option == std::size(kOptions)) return bad("unknown argument \"" + argument + "\"");
        if (given[option]) return bad(std::string(name) + " given twice");
        if (!value) {
            // Otherwise the next argument is taken as the value, whatever it looks like.
            // "--from-dir --output" sets fromDir to "--output", and --output is then reported
            // missing.
            if (i + 1 == arguments.size()) return bad(std::string(name) + " needs a value");
            value = arguments[++i];
        }
        // Catches "--output=" and an empty following argument alike.
        if (value->empty()) return bad(std::string(name) + " needs a value");
        // Stores the value through the member pointer of the matched row.
        command.batch.*kOptions[option].field = *value;
        given[option] = true;
    }
    for (size_t option = 0; option < std::size(kOptions); ++option) {
        if (!given[option]) return bad(std::string(kOptions[option].name) + " is missing");
    }
    command.kind = CommandKind::Batch;
    return command;
}

std::string UsageText() {
    return "Usage: QordaCounterpartiesCollector --from-dir DIR --output FILE\n"
           "       QordaCounterpartiesCollector --help\n"
           "\n"
           "Exports the counterparties kept in the MultiCash databases of the folder DIR\n"
           "(LZVEMPF.ZDB with LZVBANK.ZDB, then RFTEMPF.ZDB) into the XML file FILE,\n"
           "replacing FILE if it exists. Options may also be written --from-dir=DIR.\n"
           "Without arguments the program opens its window.\n"
           "\n"
           "Exit status:\n"
           "  0  counterparties were exported to FILE\n"
           "  1  nothing was exported (no database or no live counterparty in DIR)\n"
           "  2  bad arguments\n"
           "  3  FILE or the temporary XML file could not be written (a full disk, for example)\n";
}

// Always reports in English. A write failure of the export is checked before the empty result. The
// temporary file is removed after the copy whether or not the copy worked, so at most FILE
// remains.
int RunBatch(const BatchArguments& arguments) {
    const CollectorMessages& messages = MessagesFor("EN");
    const CollectorScreenTexts& texts = ScreenTextsFor("EN");
    counterparties::ExportOutcome exported = counterparties::ExportFromDirToOwnFile(arguments.fromDir);
    if (exported.status == counterparties::ExportStatus::WriteFailed) {
        std::fprintf(stderr, "%s\n", FillIn(texts.exportFailed, WriteFailureReason("EN", exported.error)).c_str());
        return kExitOutputFailed;
    }
    if (exported.status == counterparties::ExportStatus::NothingExported) {
        std::fprintf(stderr, "%s\n", std::string(messages.nothingExtracted).c_str());
        return kExitNothingExported;
    }
    int error = counterparties::CopyFileReplacing(exported.path, arguments.output);
    std::remove(exported.path.c_str());
    if (error != 0) {
        std::fprintf(stderr, "Cannot write %s: %s\n", arguments.output.c_str(),
                     WriteFailureReason("EN", error).c_str());
        return kExitOutputFailed;
    }
    std::printf("%s\n", std::string(messages.extractionFinished).c_str());
    return kExitExported;
}

}  // namespace collector
