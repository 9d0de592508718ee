/*
 * Runs the autosave commands one at a time against the open log. The loop receives a command, the
 * worker object handles it and returns its replies, and the loop sends them in order before it
 * takes the next command. Two pieces of state link the handlers: the configured log, which Start
 * creates and Finalize or Shutdown drops, and the failed flag, which makes writes bounce until a
 * Start succeeds. A failed command travels back inside its reply, so its payload is not lost.
 */
#include "app/session/autosave/autosave_worker.hpp"

#include <optional>
#include <utility>
#include <vector>

#include "app/session/autosave/autosave_export.hpp"
#include "support/counter.hpp"

namespace morvel {
namespace {

using platform::SystemError;

struct Configured {
    AutosaveSettings settings;
    OpenedLog log;
    // Counts completely written payloads only; a write that fails partway leaves it unchanged, and
    // the next successful Start begins again at 0.
    std::uint64_t bytes_in_file = 0;
};

class AutosaveWorker {
  public:
    explicit AutosaveWorker(const LogOpener& opener) : opener_(opener) {}

    // Handles one command; the replies it produced, in order.
    std::vector<AutosaveReply> handle(AutosaveCommand command) {
        std::vector<AutosaveReply> out;
        // The handler's first argument refers into command itself. Once failure() has moved
        // command into a reply, the handler must not read that argument again.
        std::visit([&](auto& c) { on(c, command, out); }, command);
        return out;
    }

    // The Shutdown handling: sync, close, forget; the final reply.
    AutosaveFinished shut_down() {
        AutosaveFinished finished;
        // A sync error is reported but does not keep the log open; without a log there is nothing
        // to sync and the reply carries no error.
        if (configured_) {
            if (auto synced = configured_->log.sink->sync(); !synced) {
                finished.sync_error = std::move(synced.error().text);
            }
        }
        configured_.reset();
        return finished;
    }

    // Closes the log without a sync.
    void drop() { configured_.reset(); }

  private:
    static AutosaveFailed failure(AutosaveCommand& command, std::string error,
                                  std::uint64_t confirmed, AutosaveFailureKind kind) {
        return AutosaveFailed{std::move(command), std::move(error), confirmed, kind};
    }

    void on(AutosaveStart& start, AutosaveCommand& command, std::vector<AutosaveReply>& out) {
        if (configured_) {
            // Set before the sync and the open, so that either one failing leaves the old log in
            // place but closed to writes; only the end of this handler clears it.
            failed_ = true;
            if (auto synced = configured_->log.sink->sync(); !synced) {
                out.emplace_back(failure(command, std::move(synced.error().text), 0,
                                         AutosaveFailureKind::SyncFailed));
                return;
            }
        }
        auto opened = opener_(start.settings.path, start.settings.next_log_number);
        if (!opened) {
            out.emplace_back(failure(command, std::move(opened.error().text), 0,
                                     AutosaveFailureKind::FileUnavailable));
            return;
        }
        OpenedLog log = std::move(opened).value();
        // The path is copied into the reply here, before the log is moved into the configuration.
        out.emplace_back(AutosaveOpened{log.path, log.next_log_number});
        configured_.reset();
        configured_.emplace(Configured{std::move(start.settings), std::move(log), 0});
        failed_ = false;
    }

    void on(AutosaveWrite& write, AutosaveCommand& command, std::vector<AutosaveReply>& out) {
        if (!configured_) {
            out.emplace_back(failure(command, kAutosaveWriteBeforeStartText, 0,
                                     AutosaveFailureKind::WriteFailed));
            return;
        }
        if (failed_) {
            out.emplace_back(failure(command, kAutosaveRestartRequiredText, 0,
                                     AutosaveFailureKind::WriteFailed));
            return;
        }
        Configured& c = *configured_;
        const std::uint64_t length = write.payload.size();
        const std::uint64_t limit_mb = c.settings.limit_mb;
        const bool unlimited = limit_mb >= kAutosaveUnlimitedMb;
        // At the unlimited threshold the product would be 2^44 * 2^20 = 2^64, which overflows 64
        // bits, so it is not computed.
        const std::uint64_t limit = unlimited ? 0 : limit_mb * kAutosaveBytesPerMb;
        // With a limit of 1 MB and 1,048,000 bytes in the file, a payload of 576 bytes still fits
        // exactly and one of 577 rotates. A limit of 0 never rotates, and an empty file takes a
        // payload of any size, as a fresh one would be no better.
        if (!unlimited && c.bytes_in_file > 0 && limit > 0 &&
            saturating_add(c.bytes_in_file, length) > limit) {
            // The old file is flushed while it is still held; after the switch below nothing could
            // sync it.
            if (auto synced = c.log.sink->sync(); !synced) {
                failed_ = true;
                out.emplace_back(failure(command, std::move(synced.error().text), 0,
                                         AutosaveFailureKind::SyncFailed));
                return;
            }
            // Numbering continues from the current log, not from the number in the settings, which
            // was for the first file only.
            auto opened = opener_(c.settings.path, c.log.next_log_number);
            if (!opened) {
                failed_ = true;
                out.emplace_back(failure(command, std::move(opened.error().text), 0,
                                         AutosaveFailureKind::FileUnavailable));
                return;
            }
            // A rotating write therefore answers twice: first with the new file, then with its
            // progress or failure.
            out.emplace_back(AutosaveOpened{opened->path, opened->next_log_number});
            // Replacing the log drops the old sink, which closes the old file.
            c.log = std::move(opened).value();
            c.bytes_in_file = 0;
        }

        const auto* bytes = reinterpret_cast<const std::uint8_t*>(write.payload.data());
        std::uint64_t done = 0;
        // A sink may take fewer bytes than offered: for 10 bytes it may take 4, and the next round
        // offers the other 6. An empty payload skips the loop and still gets a progress reply.
        while (done < length) {
            auto n = c.log.sink->write(std::span<const std::uint8_t>(bytes + done, length - done));
            // Taking zero bytes counts as a failure, since the loop could otherwise spin for ever.
            // The reply gives the bytes taken so far as the confirmed prefix.
            if (!n || *n == 0) {
                failed_ = true;
                std::string error = n ? std::string("failed to write whole buffer")
                                      : std::move(n.error().text);
                out.emplace_back(
                    failure(command, std::move(error), done, AutosaveFailureKind::WriteFailed));
                return;
            }
            done += *n;
        }
        // The first bytes of a new log file: its name must outlive a crash as well.
        if (c.bytes_in_file == 0 && length > 0) {
            if (auto synced = c.log.sink->sync_name(); !synced) {
                failed_ = true;
                // All bytes are already in the file at this point, so the whole length is
                // confirmed although the command failed.
                out.emplace_back(failure(command, std::move(synced.error().text), length,
                                         AutosaveFailureKind::SyncFailed));
                return;
            }
        }
        c.bytes_in_file = saturating_add(c.bytes_in_file, length);
        failed_ = false;
        out.emplace_back(AutosaveProgress{write.id, length, c.bytes_in_file});
    }

    void on(AutosaveSetLimit& set, AutosaveCommand&, std::vector<AutosaveReply>& out) {
        if (configured_) {
            // Takes effect at the next write, which rotates if the file would then pass the new
            // limit. Without a log the value is dropped but still acknowledged, because a Start
            // brings its own limit.
            configured_->settings.limit_mb = set.limit_mb;
        }
        out.emplace_back(AutosaveAcknowledged{});
    }

    void on(AutosaveExportUnsaved& job, AutosaveCommand& command,
            std::vector<AutosaveReply>& out) {
        // Uses neither the log nor the failed flag, so an export also works before a Start and
        // after a failure.
        if (auto exported = write_unsaved_export(job.target, job.payloads); !exported) {
            out.emplace_back(failure(command, std::move(exported.error().text), 0,
                                     AutosaveFailureKind::ExportFailed));
            return;
        }
        out.emplace_back(AutosaveUnsavedExported{job.target, job.payloads.size()});
    }

    void on(AutosaveFinalize&, AutosaveCommand& command, std::vector<AutosaveReply>& out) {
        if (configured_) {
            if (auto synced = configured_->log.sink->sync(); !synced) {
                // The log stays open here, so a later Finalize can try the sync again, while
                // writes are refused.
                failed_ = true;
                out.emplace_back(failure(command, std::move(synced.error().text), 0,
                                         AutosaveFailureKind::SyncFailed));
                return;
            }
        }
        configured_.reset();
        out.emplace_back(AutosaveFinalizeDone{});
    }

    void on(AutosaveShutdown&, AutosaveCommand&, std::vector<AutosaveReply>& out) {
        out.emplace_back(shut_down());
    }

    const LogOpener& opener_;
    std::optional<Configured> configured_;
    bool failed_ = false;
};

}  // namespace

void run_autosave_worker(Receiver<AutosaveCommand> commands, Sender<AutosaveReply> replies,
                         const LogOpener& opener) {
    AutosaveWorker worker(opener);
    for (;;) {
        AutosaveCommand command;
        if (commands.recv(command) != RecvStatus::Received) {
            // Closed and empty: as for Shutdown.
            AutosaveReply finished = worker.shut_down();
            (void)replies.send(finished);
            return;
        }
        // Noted before the command is moved away, so that the loop can end after the final reply
        // is sent.
        const bool ending = std::holds_alternative<AutosaveShutdown>(command);
        for (AutosaveReply& reply : worker.handle(std::move(command))) {
            if (replies.send(reply) != SendStatus::Sent) {
                worker.drop();
                return;
            }
        }
        if (ending) {
            return;
        }
    }
}

}  // namespace morvel
