/*
 * Runs a journal reading thread behind two one-slot channels, cursors going in and answers coming
 * out. A request sets `busy`, and whoever takes the answer must clear it before the next request
 * is accepted.
 */
#include "app/collaboration/publishing/journal_upload_reader.hpp"

#include <utility>

#include "app/collaboration/spawn_job.hpp"
#include "support/text_helpers.hpp"

namespace morvel {

Result<JournalUploadReader, std::string> start_journal_upload_reader(
    const std::filesystem::path& path, const JournalIdentity& identity, Position start,
    std::uint64_t max_blocks, const platform::OsSeam& os) {
    auto [request_sender, request_receiver] = make_channel<Position>(1);
    auto [answer_sender, answer_receiver] = make_channel<UploadReadAnswer>(1);
    auto stop = make_cancel_flag();
    UploadReadJob job{std::move(request_receiver), std::move(answer_sender), path, stop,
                      identity, start, max_blocks};
    auto thread =
        spawn_transfer_job(os, kUploadReadWorkerName, std::move(job), serve_journal_upload_reads);
    if (!thread)
        return err(as_sentence("Could not start raw upload reader: " + thread.error()));
    return JournalUploadReader{std::move(answer_receiver), std::move(request_sender),
                               std::move(stop), std::move(thread.value()), false};
}

Result<void, std::string> request_upload_read(JournalUploadReader& reader, Position cursor) {
    // A stopped reader is caught here by its flag. The next check catches one whose sender was
    // dropped without the flag, as the controller does after joining a finished thread.
    if (reader.busy || is_cancelled(*reader.stop))
        return err(std::string("Raw upload reader is busy or stopping."));
    if (!reader.requests)
        return err(std::string("Raw upload reader has stopped."));
    if (reader.requests->try_send(cursor) != SendStatus::Sent)
        return err(std::string("Raw upload reader could not accept the request."));
    // Set only once the request was handed over, so a refused one leaves the reader free.
    reader.busy = true;
    return {};
}

void stop_journal_upload_reader(JournalUploadReader& reader) {
    // The flag goes up before the sender is dropped, so a thread woken by the closed channel finds
    // it already set.
    request_cancel(*reader.stop);
    reader.requests.reset();
}

}  // namespace morvel
