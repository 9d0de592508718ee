/*
 * Pulls bytes from a source, has the frame rules judge them and hands out raw blocks one at a
 * time. Opening reads and checks the header, which yields a RawJournalReader; read_journal_frame
 * then loops over frames, swallowing checkpoints, until it has a block, the end or a fault. A
 * committed source wraps such a reader and compares its position with the cursor before and after
 * each block, so it ends exactly on the cursor or fails for good. The calls share the reader's
 * state and must run in sequence.
 */
#include "domain/journal/journal_reader.hpp"

#include <cstring>

#include "platform/read_bounded.hpp"

namespace morvel {

namespace {

constexpr const char* kInvalidCommittedSource = "invalid committed journal source or cutoff";
constexpr const char* kNotBoundedRegular = "opened journal is not a bounded regular file";
constexpr const char* kIdentityChanged = "journal identity changed";
constexpr const char* kNotBoundary = "committed cursor does not match a block boundary";
constexpr const char* kEndedBeforeCursor = "journal ended before committed cursor";
constexpr const char* kCrossesCursor = "block crosses committed cursor";

}  // namespace

namespace {

// A broken pipe ends the source like the end of a file.
Result<std::size_t, platform::SystemError> read_file_some(platform::File& file,
                                                          std::span<std::uint8_t> buffer) {
    auto n = file.read_some(buffer);
    if (!n && n.error().kind == platform::SystemErrorKind::BrokenPipe) {
        return std::size_t{0};
    }
    return n;
}

}  // namespace

Result<std::size_t, platform::SystemError> FileJournalSource::read_some(
    std::span<std::uint8_t> buffer) {
    // Refills only when everything read ahead has been handed out. For a file of 1000 bytes, a
    // request for the 52-byte header loads all 1000, copies 52 and leaves at_ at 52; later
    // requests are served from memory until at_ is 1000.
    if (at_ == ahead_.size()) {
        // A request this large gains nothing from the extra copy, and with nothing left in ahead_
        // no byte is skipped.
        if (buffer.size() >= kReadAhead) {
            return read_file_some(file_, buffer);
        }
        ahead_.resize(kReadAhead);
        auto n = read_file_some(file_, ahead_);
        if (!n) {
            // Without this, the bytes added by the resize would pass for file content on the next
            // call.
            ahead_.clear();
            at_ = 0;
            return n;
        }
        ahead_.resize(*n);
        at_ = 0;
    }
    const std::size_t n = std::min(buffer.size(), ahead_.size() - at_);
    // An empty vector may have a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (n != 0) {
        std::memcpy(buffer.data(), ahead_.data() + at_, n);
    }
    at_ += n;
    return n;
}

Result<std::size_t, platform::SystemError> BorrowedFileJournalSource::read_some(
    std::span<std::uint8_t> buffer) {
    return read_file_some(*file_, buffer);
}

Result<std::size_t, JournalFault> RawJournalReader::read_up_to(std::span<std::uint8_t> buffer) {
    auto n = platform::read_until_full(*source_, buffer);
    if (!n) {
        // The fault carries only the text, so the whole error is kept for last_read_error.
        read_error_ = n.error();
        return err(rules_.read_failed(n.error().text));
    }
    return *n;
}

Result<RawJournalReader, JournalFault> read_journal_header(platform::File file) {
    return read_journal_header_from(std::make_unique<FileJournalSource>(std::move(file)));
}

Result<RawJournalReader, JournalFault> read_journal_header_from(
    std::unique_ptr<platform::ByteSource> source, std::optional<platform::SystemError>* read_error) {
    std::array<std::uint8_t, kJournalHeaderBytes> header{};
    auto n = platform::read_until_full(*source, header);
    if (!n) {
        if (read_error != nullptr) {
            *read_error = n.error();
        }
        return err(JournalFault::io(n.error().text));
    }
    // Passing just the bytes that arrived lets a short file be reported as an incomplete header.
    auto identity = accept_journal_header(std::span<const std::uint8_t>(header.data(), *n));
    if (!identity) {
        return err(std::move(identity.error()));
    }
    return RawJournalReader(std::move(source), *identity);
}

Result<void, JournalFault> read_journal_frame_bytes(RawJournalReader& reader,
                                                    std::span<std::uint8_t> buffer) {
    auto n = reader.read_up_to(buffer);
    if (!n) {
        return err(std::move(n.error()));
    }
    // The frame has already begun when this is called, so a source that runs dry here is a
    // truncation, unlike one that ends before a frame's first byte.
    if (*n != buffer.size()) {
        return err(reader.rules_.incomplete_frame());
    }
    return {};
}

// A fault is returned once. It also ends the rules, so a further call skips the loop and returns
// nothing, as after a normal end.
Result<std::optional<RawBlock>, JournalFault> read_journal_frame(RawJournalReader& reader) {
    JournalFrameRules& rules = reader.rules_;
    while (!rules.done()) {
        std::array<std::uint8_t, kJournalFrameOverhead> head{};
        // The first byte is read alone because zero bytes here mean an ending between frames,
        // while an ending at any later byte means a cut frame.
        auto first = reader.read_up_to(std::span(head).first(1));
        if (!first) {
            return err(std::move(first.error()));
        }
        if (*first == 0) {
            rules.end_at_frame_boundary();
            break;
        }
        if (auto rest = read_journal_frame_bytes(reader, std::span(head).subspan(1)); !rest) {
            return err(std::move(rest.error()));
        }
        auto length = rules.accept_frame_length(head);
        if (!length) {
            return err(std::move(length.error()));
        }
        // The buffer only grows, so frames of alternating sizes cost no refill of its bytes.
        if (reader.payload_.size() < *length) {
            reader.payload_.resize(*length);
        }
        // Limited to this frame's length, since the buffer may still hold the tail of a longer
        // earlier payload.
        const std::span<std::uint8_t> payload_bytes(reader.payload_.data(), *length);
        if (auto payload = read_journal_frame_bytes(reader, payload_bytes); !payload) {
            return err(std::move(payload.error()));
        }
        RawBlock block;
        // The block gets its own copy of the data, so it stays valid when the next frame
        // overwrites the buffer.
        auto outcome = rules.accept_frame(head, payload_bytes, &block);
        if (!outcome) {
            return err(std::move(outcome.error()));
        }
        switch (*outcome) {
            case FrameOutcome::RawBlock:
                return std::optional<RawBlock>(std::move(block));
            case FrameOutcome::Checkpoint:
                // Leaves only the switch; the loop goes on to the next frame.
                break;
            case FrameOutcome::FinalMarker: {
                std::uint8_t probe = 0;
                auto more = reader.read_up_to(std::span(&probe, 1));
                if (!more) {
                    return err(std::move(more.error()));
                }
                // Acceptance sets the end state, so the loop condition stops the next round.
                if (auto end = rules.accept_end_after_final_marker(*more != 0); !end) {
                    return err(std::move(end.error()));
                }
                break;
            }
        }
    }
    return std::optional<RawBlock>();
}

Result<CommittedJournalSource, JournalFault> open_committed_journal(
    const std::filesystem::path& path, const JournalIdentity& expected, Position cursor) {
    // Every accepted block holds at least one byte, so a cursor with more blocks than bytes, such
    // as 3 blocks and 2 bytes, cannot belong to a journal.
    if (cursor.blocks > cursor.bytes || cursor.bytes > kJournalReadLimit) {
        return err(JournalFault::invalid_operation(kInvalidCommittedSource));
    }
    // Anything but a regular file (a link, a folder, a device or pipe that could block the
    // open) is refused before it is opened.
    auto file = platform::open_bounded(path, kJournalReadLimit);
    if (!file) {
        const platform::BoundedReadError& e = file.error();
        switch (e.kind) {
            case platform::BoundedReadErrorKind::NotRegular:
            case platform::BoundedReadErrorKind::TooLarge:
                return err(JournalFault::invalid_operation(
                    e.step == platform::BoundedReadStep::InspectOpened ? kNotBoundedRegular
                                                                       : kInvalidCommittedSource));
            case platform::BoundedReadErrorKind::System:
                break;
        }
        return err(JournalFault::io(e.system));
    }
    auto reader = read_journal_header(std::move(*file));
    if (!reader) {
        return err(std::move(reader.error()));
    }
    // Positions say nothing about which journal they came from, so another journal is refused
    // before any of its blocks is read.
    if (reader->identity() != expected) {
        return err(JournalFault::invalid_operation(kIdentityChanged));
    }
    return CommittedJournalSource{cursor, std::move(*reader), false};
}

Result<std::optional<RawBlock>, JournalFault> read_next_committed_block(
    CommittedJournalSource& source) {
    if (source.failed) {
        return err(JournalFault::closed_or_faulted());
    }
    const Position cursor = source.cursor;
    const Position at = source.reader.position();
    // The cursor is tested before reading, so frames after its last block are left unread, and a
    // cursor of (0, 0) yields nothing at once. The source is not marked failed, which lets a
    // caller move the cursor on and continue.
    if (at == cursor) {
        return std::optional<RawBlock>();
    }
    auto refuse = [&](JournalFault fault) -> Result<std::optional<RawBlock>, JournalFault> {
        source.failed = true;
        return err(std::move(fault));
    };
    // Blocks and bytes both grow with each block, so once either has caught up without both being
    // equal, the cursor can no longer be met. At (2, 10), a cursor of (2, 15) is refused.
    if (at.blocks >= cursor.blocks || at.bytes >= cursor.bytes) {
        return refuse(JournalFault::invalid_operation(kNotBoundary));
    }
    auto block = read_journal_frame(source.reader);
    if (!block) {
        return refuse(std::move(block.error()));
    }
    // The journal ended by its own rules, but short of what the caller holds as committed, so this
    // counts as a failure.
    if (!*block) {
        return refuse(JournalFault::invalid_operation(kEndedBeforeCursor));
    }
    const Position next = source.reader.position();
    if (next.blocks > cursor.blocks || next.bytes > cursor.bytes) {
        return refuse(JournalFault::invalid_operation(kCrossesCursor));
    }
    // Both counts must arrive together. For a cursor of (3, 100), reaching (2, 90) goes on and (3,
    // 100) completes, while (2, 100) and (3, 90) are refused and their block is withheld.
    if ((next.blocks == cursor.blocks) != (next.bytes == cursor.bytes)) {
        return refuse(JournalFault::invalid_operation(kNotBoundary));
    }
    return block;
}

}  // namespace morvel
