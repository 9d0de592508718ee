// Crash-state replay of the collaboration client's durable writes, against a scripted service
// in the child (no network): the verified raw download (its ".part" files, their publication
// by link and the completion marker) and the filtered text export of a remote view. A folder
// holding COMPLETE is a whole verified download in every state, and it holds COMPLETE once
// the download was reported done; an export is absent or whole and stays once reported.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/collaboration/investigation/filtered_text_export.hpp"
#include "app/collaboration/investigation/verified_download.hpp"
#include "app/collaboration/remote_stream_fixture.hpp"
#include "app/collaboration/service_transport.hpp"
#include "durability/replay_harness.hpp"
#include "support/hex.hpp"

namespace morvel::durability {
namespace {

// send cuts this prefix off by its length, so a request URL has to start with it, and the route
// keys hold only what follows.
constexpr char kOrigin[] = "https://collab.example.test";
const std::string kJobId(32, 'd');

// A service that answers each request from a table of routes ("METHOD /v1/..."), and 404 to
// anything else.
class ScriptedService : public platform::HttpClient {
  public:
    struct Answer {
        std::uint16_t status = 200;
        std::string body;
    };
    using Route = std::function<Answer(const platform::HttpRequest&)>;
    // Filled before the service is handed to the code under test; send only looks keys up, and a
    // key must match method and path exactly.
    std::map<std::string, Route> routes;

    // A GET of kOrigin + "/v1/recordings/r1" looks up the key "GET /v1/recordings/r1"; a query
    // string would stay part of the key. The route runs during this call, on the caller's thread,
    // and its answer moves into the reply.
    Result<std::unique_ptr<platform::HttpReply>, platform::HttpFailure> send(
        const platform::HttpRequest& request) override {
        const std::string path = request.url.substr(std::string(kOrigin).size());
        auto it = routes.find(request.method + " " + path);
        Answer answer = it == routes.end() ? Answer{404, "{}"} : it->second(request);
        return std::unique_ptr<platform::HttpReply>(std::make_unique<Reply>(std::move(answer)));
    }

  private:
    class Reply : public platform::HttpReply {
      public:
        explicit Reply(Answer answer) : answer_(std::move(answer)) {}
        std::uint16_t status() const override { return answer_.status; }
        std::optional<std::string> header(std::string_view name) const override {
            if (name == "Content-Type" || name == "content-type")
                return "application/json";
            return std::nullopt;
        }
        std::vector<std::pair<std::string, std::string>> headers() const override {
            return {{"Content-Type", "application/json"}};
        }
        std::optional<std::uint64_t> content_length() const override { return answer_.body.size(); }
        Result<std::string, platform::HttpBodyFailure> read_body(std::size_t limit) override {
            // Gives up to one byte more than the limit: with a limit of 10, a body of 50 bytes
            // comes back as 11, so an over-long body does not look like one that fits.
            return answer_.body.substr(0, limit + 1);
        }

      private:
        Answer answer_;
    };
};

// The 64-bit values go over the wire as strings, since a JSON reader that holds numbers as doubles
// loses digits above 2^53.
std::string decimal(std::uint64_t v) {
    return std::to_string(v);
}

std::string recording_json(const Recording& r) {
    nlohmann::ordered_json j;
    j["id"] = r.id;
    j["organization_id"] = r.organization_id;
    j["project_id"] = r.project_id;
    j["stream_id"] = r.stream_id;
    j["epoch"] = decimal(r.epoch);
    j["first_sequence"] = decimal(r.first_sequence);
    j["first_offset"] = decimal(r.first_offset);
    j["title"] = r.title;
    j["restricted"] = r.restricted;
    j["next_sequence"] = decimal(r.next_sequence);
    j["next_offset"] = decimal(r.next_offset);
    j["committed_ordinal"] = decimal(r.committed_ordinal);
    j["can_view"] = r.can_view;
    j["can_download"] = r.can_download;
    j["can_upload"] = r.can_upload;
    j["state"] = r.state;
    j["final_sha256"] = r.final_sha256 ? nlohmann::ordered_json(*r.final_sha256) : nullptr;
    j["final_clean"] = r.final_clean ? nlohmann::ordered_json(*r.final_clean) : nullptr;
    return j.dump();
}

// Six parts of a sealed recording that may be downloaded and exported.
remote_fixture::Stream remote_stream() {
    std::vector<std::string> pieces;
    // The pieces differ in letter and length, from 2500 'k's to 3555 'p's, each with its newline,
    // so a lost, cut or swapped part changes the bytes of the whole.
    for (int i = 0; i < 6; ++i) {
        pieces.push_back(
            std::string(static_cast<std::size_t>(2500 + 211 * i), static_cast<char>('k' + i)) +
            "\n");
    }
    remote_fixture::Stream stream = remote_fixture::stream_of(pieces, true);
    stream.recording.can_download = true;
    return stream;
}

// Describes a job that is already complete and covers the whole recording. The recording must have
// a final_sha256, as it is dereferenced here.
std::string download_job_json(const Recording& r) {
    nlohmann::ordered_json j;
    j["id"] = kJobId;
    j["recording_id"] = r.id;
    j["through_ordinal"] = decimal(r.committed_ordinal);
    j["total_bytes"] = decimal(r.next_offset - r.first_offset);
    j["sha256"] = *r.final_sha256;
    j["complete"] = true;
    j["clean"] = true;
    j["expires_unix_seconds"] = "4102444800";
    return j.dump();
}

std::string chunk_json(const Chunk& c) {
    nlohmann::ordered_json j;
    j["sequence"] = decimal(c.sequence);
    j["offset"] = decimal(c.offset);
    j["received_unix_micros"] = decimal(c.received_unix_micros);
    j["sha256"] = c.sha256;
    j["bytes"] = c.bytes;
    return j.dump();
}

// A call to the scripted service with a fresh token whose client the service is.
ServiceCall scripted_call(const std::shared_ptr<ScriptedService>& service) {
    SharedAccessToken token = make_shared_access_token("token-a").value();
    // The same service goes into the token and into the ServiceCall, so code that takes its client
    // from either one reaches the scripted routes.
    ServiceClientHandle client = service;
    (void)token->client([&] { return ServiceClientBuild(client); });
    return ServiceCall{validate_service_origin(kOrigin).value(), client, token, make_cancel_flag()};
}

// Downloads the stream into folder/download; marks "complete".
int child_download(const fs::path& folder) {
    const remote_fixture::Stream stream = remote_stream();
    const Recording& r = stream.recording;
    auto service = std::make_shared<ScriptedService>();
    // The handlers hold stream and r by reference, so no request may come after this function
    // returns.
    service->routes["POST /v1/recordings/" + r.id + "/downloads"] = [&](const auto&) {
        return ScriptedService::Answer{201, download_job_json(r)};
    };
    service->routes["GET /v1/recordings/" + r.id] = [&](const auto&) {
        return ScriptedService::Answer{200, recording_json(r)};
    };
    service->routes["GET /v1/downloads/" + kJobId] = [&](const auto&) {
        return ScriptedService::Answer{200, download_job_json(r)};
    };
    for (std::size_t i = 0; i < stream.chunks.size(); ++i) {
        // Part numbers start at 1 and chunk indices at 0: chunks[0] answers /parts/1 and chunks[5]
        // answers /parts/6. The index is captured by value, as the loop variable is gone when the
        // request comes.
        service->routes["GET /v1/downloads/" + kJobId + "/parts/" + std::to_string(i + 1)] =
            [&, i](const auto&) {
                return ScriptedService::Answer{200, chunk_json(stream.chunks[i])};
            };
    }
    DownloadProgress progress;
    std::optional<ResourceId> job_id;
    auto done =
        download_verified_raw(scripted_call(service), r, folder / "download", progress, job_id);
    // Exit status 2 fails the parent's first assertion. The mark comes after this check because
    // from it on the parent demands the whole download in every crash state.
    if (!done) {
        return 2;
    }
    mark("complete");
    return 0;
}

// Eighty remote records of which the errors and infos are exported to folder/export.log;
// marks "saved".
constexpr char kExportName[] = "export.log";
int child_export(const fs::path& folder) {
    const Recording r = remote_stream().recording;
    auto service = std::make_shared<ScriptedService>();
    service->routes["GET /v1/recordings/" + r.id] = [&](const auto&) {
        return ScriptedService::Answer{200, recording_json(r)};
    };
    // Repeats the operation id and phase of the request, so the receipt fits whichever step asked,
    // and authorizes each one. A request without a body parses as {}, and at() then throws.
    service->routes["POST /v1/recordings/" + r.id + "/exports/authorize"] =
        [&](const platform::HttpRequest& request) {
            const auto asked = nlohmann::json::parse(request.body.value_or("{}"));
            nlohmann::ordered_json receipt;
            receipt["operation_id"] = asked.at("operation_id");
            receipt["phase"] = asked.at("phase");
            receipt["recording_id"] = r.id;
            receipt["authorized"] = true;
            receipt["activity_sequence"] = "1";
            return ScriptedService::Answer{200, receipt.dump()};
        };
    const ServiceCall call = scripted_call(service);

    auto scope = std::make_shared<InvestigationScope>();
    // The export job below is given no client of its own; this scope carries the token whose
    // client is the scripted service.
    scope->view = RemoteViewRequestScope{1, kOrigin, call.token, 5, r};
    auto rows = std::make_shared<std::vector<SharedLogRecord>>();
    auto positions = std::make_shared<std::vector<std::uint64_t>>();
    // Ids 1 to 80 give 27 errors, 27 infos and 26 warnings, so 54 rows are selected. Positions are
    // indices into rows, one less than the id: id 4, an error, is position 3.
    for (std::uint64_t id = 1; id <= 80; ++id) {
        const LogLevel level = id % 3 == 0   ? LogLevel::Warn
                               : id % 3 == 1 ? LogLevel::Error
                                             : LogLevel::Info;
        const std::string message =
            "reading " + std::to_string(id) + std::string(id * 7 % 300, '.');
        rows->push_back(std::make_shared<const LogRecord>(id, "unknown", level, std::nullopt,
                                                          message, message));
        if (level != LogLevel::Warn) {
            positions->push_back(id - 1);
        }
    }
    auto window = std::make_shared<LoadedWindowSnapshot>();
    window->first_row_id = 1;
    window->last_row_id = rows->size();
    window->received_upload_ordinal = r.committed_ordinal;
    window->loaded_record_count = rows->size();
    window->raw_extent_start = 0;
    window->scope = scope;
    window->rows = rows;
    window->row_count = rows->size();
    auto selection = std::make_shared<LoadedFilterResult>();
    selection->levels.insert(LogLevel::Error);
    selection->levels.insert(LogLevel::Info);
    selection->window = window;
    // Has to come before the move in the next line, which leaves positions null.
    selection->match_count = positions->size();
    selection->positions = std::move(positions);

    FilteredTextExportJob job;
    job.destination = folder / kExportName;
    job.selection = selection;
    job.progress = std::make_shared<std::atomic<std::uint64_t>>(0);
    const auto answer = export_filtered_text(job, make_cancel_flag());
    // A save that comes with a warning counts as failed, so "saved" is marked only for a save
    // without one.
    if (!std::holds_alternative<ExportSaved>(answer) || std::get<ExportSaved>(answer).warning) {
        return 2;
    }
    mark("saved");
    return 0;
}

// Set during static initialization, so that the children are known by name when a replay asks for
// them; the names must match those the tests below use. With &&, a first registration that returns
// false skips the second.
[[maybe_unused]] const bool kCollaborationChildren =
    register_traced_child("download", child_download) &&
    register_traced_child("remote-export", child_export);

TEST(CrashReplay, AVerifiedDownloadIsWholeWheneverItsMarkerStands) {
    Replay replay;
    TracedRun run = replay.run("download");
    ASSERT_EQ(run.exit_status, 0) << "the traced download failed";
    std::vector<FilePromise> files;
    std::set<std::string> visible;
    // The marker file has to stay last in this list, because files.back() below is taken for it.
    for (std::string_view name :
         {kDownloadRawFile, kDownloadReceiptsFile, kDownloadManifestFile, kDownloadCompleteFile}) {
        const std::string path = "download/" + std::string(name);
        ASSERT_TRUE(run.after.count(path)) << path;
        // nullopt says that no older document stood under the name; the bytes that the undisturbed
        // run left are what a published file must hold.
        files.push_back(FilePromise{path, std::nullopt, run.after.at(path)});
        visible.insert(path);
        visible.insert(path + ".part");
    }

    FailureLog log(run.trace);
    replay.check_states("verified download", run, [&](const CrashState& state) {
        for (const auto& name : unexpected_visible_names(state, visible)) {
            log.fail(state, "an unknown file stands in the download: " + name);
        }
        // Published names are whole; all of them stand where the marker does, and the marker
        // stands once the download was reported done.
        const bool complete = state.files.count(files.back().name) || !state.marks.empty();
        // In a crash after the raw file is published but before the marker, complete is false and
        // the other files may be missing. With the marker, or the "complete" mark, which is the
        // only one child_download makes, all four must stand.
        for (const FilePromise& file : files) {
            check_file_promise(log, state, file, complete);
        }
    });
}

// Goes through the same check as the local text export, which passes no further name.
TEST(CrashReplay, ARemoteExportIsAbsentOrWholeAndStaysOnceReported) {
    // A ".part" file that a crash left is the export's own, and is kept.
    check_named_output("remote-export", kExportName, {std::string(kExportName) + ".part"});
}

}  // namespace
}  // namespace morvel::durability
