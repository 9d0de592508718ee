#include "domain/journal/upload_range_reader.hpp"

#include <optional>
#include <utility>

#include "support/worker.hpp"

namespace morvel {

Result<void, JournalFault> advance_committed_cursor(CommittedJournalSource& source, Position to) {
    const Position from = source.cursor;
    if (to.blocks < from.blocks || to.bytes < from.bytes || to.blocks > to.bytes ||
        to.bytes > kJournalMaxQuota) {
        return err(
            JournalFault::invalid_operation("committed cursor regressed or exceeded bounds"));
    }
    source.cursor = to;
    return {};
}

namespace {

class UploadReader {
  public:
    explicit UploadReader(UploadReadJob job) : job_(std::move(job)) {}

    void run() {
        while (!cancelled()) {
            Position request;
            const RecvStatus got = job_.requests.recv_for(job_.request_wait, request);
            if (got == RecvStatus::Disconnected) {
                return;
            }
            if (got != RecvStatus::Received) {
                continue;
            }
            if (!serve(request)) {
                return;
            }
        }
    }

  private:
    bool cancelled() const { return job_.cancel->load(std::memory_order_acquire); }

    // Answers one request; false when the reader must end.
    bool serve(Position request) {
        if (!source_ && !open_and_skip(request)) {
            return false;
        }
        if (auto moved = advance_committed_cursor(*source_, request); !moved) {
            return fail(format_journal_fault(moved.error()));
        }
        if (cancelled()) {
            return false;
        }
        std::vector<RawBlock> blocks;
        while (blocks.size() < job_.max_blocks) {
            auto next = read_next_committed_block(*source_);
            if (!next) {
                return fail(format_journal_fault(next.error()));
            }
            if (!next.value()) {
                break;
            }
            blocks.push_back(std::move(*next.value()));
        }
        if (cancelled()) {
            return false;
        }
        // An answer nobody takes any more is dropped; the closed request channel ends us.
        answer(UploadReadAnswer(std::move(blocks)));
        return true;
    }

    // Opens the journal at the publication boundary and skips what was published.
    bool open_and_skip(Position request) {
        if (job_.start.blocks > request.blocks || job_.start.bytes > request.bytes) {
            return fail("Publication boundary is ahead of confirmed local storage.");
        }
        auto opened = open_committed_journal(job_.journal_path, job_.expected_identity, job_.start);
        if (!opened) {
            return fail(format_journal_fault(opened.error()));
        }
        source_.emplace(std::move(opened.value()));
        for (;;) {
            auto next = read_next_committed_block(*source_);
            if (!next) {
                return fail(format_journal_fault(next.error()));
            }
            if (!next.value()) {
                return true;
            }
            if (cancelled()) {
                return false;
            }
        }
    }

    // Answers a failure unless cancelled by now; the reader ends either way.
    bool fail(std::string text) {
        if (!cancelled()) {
            answer(UploadReadAnswer(std::move(text)));
        }
        return false;
    }

    // The reader lives as long as its publication, so its end cannot wake the paced frame
    // loop: each answer does (the channel wakes it), or the publication would wait a whole
    // frame for every read.
    void answer(UploadReadAnswer reply) { job_.reply.send(std::move(reply)); }

    UploadReadJob job_;
    std::optional<CommittedJournalSource> source_;
};

}  // namespace

void serve_journal_upload_reads(UploadReadJob job) {
    UploadReader(std::move(job)).run();
}

}  // namespace morvel
