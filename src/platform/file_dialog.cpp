/*
 * Turns a dialog failure into the sentence shown to the operator, and a dialog description into
 * the argument list of the chooser program. Both functions work from their input alone: no process
 * is started here and no state is kept.
 */
#include "platform/file_dialog.hpp"

#include "support/text_helpers.hpp"

namespace morvel::platform {

std::string file_dialog_error_text(const FileDialogError& error) {
    switch (error.kind) {
        case FileDialogErrorKind::ChooserUnavailable:
            return "Could not open the file dialog: " + error.program + " could not be started (" +
                   error.detail + "). Install " + error.program + " to choose files.";
        case FileDialogErrorKind::ChooserFailed:
            return "The file dialog " + error.program + " ended without an answer (" +
                   error.detail + ").";
        case FileDialogErrorKind::AnswerUnreadable:
            // This text and the next end with the detail itself, so the whole string goes through
            // as_sentence; the two above bring their own full stop.
            return as_sentence("Could not read the answer of the file dialog " + error.program +
                               ": " + error.detail);
        case FileDialogErrorKind::ThreadUnavailable:
            return as_sentence("Could not start the file dialog: " + error.detail);
    }
    // Reached only by a value outside the enumerators, which gives an empty text.
    return {};
}

std::vector<std::string> chooser_arguments(const FileDialogDescription& description) {
    std::vector<std::string> args{"--file-selection"};
    switch (description.mode) {
        case FileDialogMode::OpenFile:
            break;
        case FileDialogMode::SaveFile:
            args.emplace_back("--save");
            args.emplace_back("--confirm-overwrite");
            break;
        case FileDialogMode::ChooseFolder:
            args.emplace_back("--directory");
            break;
    }
    if (description.title) args.push_back("--title=" + *description.title);
    if (description.mode == FileDialogMode::SaveFile && description.file_name) {
        args.push_back("--filename=" + *description.file_name);
    }
    for (const FileDialogFilter& filter : description.filters) {
        // One argument per filter, blanks included: "Images" with png and jpg gives
        // "--file-filter=Images | *.png *.jpg".
        std::string arg = "--file-filter=" + filter.name + " |";
        for (const std::string& ext : filter.extensions) arg += " *." + ext;
        args.push_back(std::move(arg));
    }
    return args;
}

}  // namespace morvel::platform
