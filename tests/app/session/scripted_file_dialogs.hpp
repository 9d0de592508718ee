// A scripted stand-in for the system's file dialogs: it records every dialog it is asked to
// show, and the test answers the open one when it chooses.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "platform/file_dialog.hpp"

namespace morvel::testing {

class ScriptedFileDialogs final : public platform::FileDialogs {
  public:
    struct Dialog {
        platform::FileDialogDescription description;
        std::optional<platform::FileDialogAnswer> answer;
        platform::RepaintWaker wake;
        bool dropped = false;
    };

    std::unique_ptr<platform::FileDialogRun> show(
        const platform::FileDialogDescription& description, platform::RepaintWaker wake) override {
        auto dialog = std::make_shared<Dialog>(Dialog{description, std::nullopt, std::move(wake)});
        dialogs.push_back(dialog);
        return std::make_unique<Run>(dialog);
    }

    // Closes the newest dialog with this answer and wakes the window as the system would.
    void answer(platform::FileDialogAnswer answer) {
        auto& dialog = *dialogs.back();
        dialog.answer = std::move(answer);
        if (dialog.wake) dialog.wake();
    }
    void choose(std::filesystem::path path) {
        answer(std::optional<std::filesystem::path>(std::move(path)));
    }
    void cancel() { answer(std::optional<std::filesystem::path>()); }

    std::vector<std::shared_ptr<Dialog>> dialogs;

  private:
    class Run final : public platform::FileDialogRun {
      public:
        explicit Run(std::shared_ptr<Dialog> dialog) : dialog_(std::move(dialog)) {}
        ~Run() override { dialog_->dropped = true; }
        std::optional<platform::FileDialogAnswer> poll() override {
            auto out = std::move(dialog_->answer);
            dialog_->answer.reset();
            return out;
        }

      private:
        std::shared_ptr<Dialog> dialog_;
    };
};

}  // namespace morvel::testing
