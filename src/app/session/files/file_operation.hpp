// FileOperation: the file work of one monitor that goes through the native file dialog
// (OpenFilePicker, then FilePicked with the chosen path).
#pragma once

#include <cstdint>

namespace morvel {

enum class FileOperation : std::uint8_t {
    SaveSession,
    OpenSession,
    RecoverRawCapture,
    SavePendingRawBytes,  // may answer a close decision
    ExportFilteredText,
    ExportUnsavedPayloads,  // may answer a close decision
    ChooseLogFile,
};

}  // namespace morvel
