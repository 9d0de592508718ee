// An open remote view built in memory for the remote recording window: a recording, a
// snapshot of loaded records with their receive times, the read state that holds it with its
// parked cursor, and a filter result of the investigation over those records.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/collaboration/collaboration_read_state.hpp"
#include "app/collaboration/investigation/investigation_scope.hpp"
#include "app/collaboration/investigation/investigation_state.hpp"
#include "app/collaboration/investigation/loaded_window.hpp"
#include "app/collaboration/presence/presence_session.hpp"
#include "app/collaboration/investigation/download_worker.hpp"
#include "domain/log/log_record.hpp"

namespace morvel::remote_window_test {

inline Recording sample_recording(std::uint64_t records) {
    Recording r;
    r.id = "0123456789abcdef0123456789abcdef";
    r.organization_id = r.project_id = "11111111111111111111111111111111";
    r.stream_id = "22222222222222222222222222222222";
    r.epoch = 3;
    r.first_offset = 100;
    r.title = "Bench rig 4 · {boot} 100% soak";
    r.can_view = true;
    r.can_download = true;
    r.state = "sealed";
    r.final_clean = true;
    r.committed_ordinal = records / 50 + 1;
    return r;
}

// The level of record i: a mix of all six.
inline LogLevel level_of(std::uint64_t i) {
    static constexpr LogLevel kLevels[] = {LogLevel::Info, LogLevel::Info,    LogLevel::Debug,
                                           LogLevel::Warn, LogLevel::Error,   LogLevel::Verbose,
                                           LogLevel::Log,  LogLevel::Info};
    return kLevels[i % 8];
}

inline std::string message_of(std::uint64_t i) {
    switch (level_of(i)) {
        case LogLevel::Error:
            return "ERROR sensor " + std::to_string(i % 7) + " timed out after 250 ms";
        case LogLevel::Warn:
            return "WARN battery at " + std::to_string(60 - i % 40) + "%";
        case LogLevel::Debug:
            return "DEBUG tick " + std::to_string(i);
        case LogLevel::Verbose:
            return "VERBOSE rx frame len=" + std::to_string(16 + i % 48);
        case LogLevel::Info:
            return "INFO heartbeat " + std::to_string(i);
        case LogLevel::Log:
            break;
    }
    return "boot stage " + std::to_string(i % 5) + " ok";
}

// An open view of `records` loaded records (ids from `first_id`), the read state holding it
// with its cursor parked, and a filter result over every record of the current filter.
struct RemoteWindowFixture {
    explicit RemoteWindowFixture(std::uint64_t records = 40, std::uint64_t view_serial = 9,
                                 std::uint64_t first_id = 0) {
        recording = sample_recording(records);
        reads.open_remote_view = OpenRemoteView{view_serial, recording, {}};
        reads.parked_cursor = open_remote_view_cursor(recording, view_serial);
        load(records, first_id);
    }

    // The view's loaded records become `records` records from `first_id` on, with a filter
    // result over all of them.
    void load(std::uint64_t records, std::uint64_t first_id = 0) {
        OpenRemoteView& view = *reads.open_remote_view;
        view.snapshot.recording = view.recording;
        view.snapshot.generation = view.view_id;
        view.snapshot.rows.clear();
        view.snapshot.row_times.clear();
        for (std::uint64_t i = 0; i < records; ++i) {
            const std::uint64_t id = first_id + i;
            const std::string message = message_of(id);
            view.snapshot.rows.push_back(std::make_shared<const LogRecord>(
                id, kUnknownTimestamp, level_of(id), std::nullopt, message, message));
            view.snapshot.row_times.push_back(1'700'000'000'000'000ull + id * 1000);
        }
        view.snapshot.loaded_first_offset = view.recording.first_offset;
        view.snapshot.loaded_next_offset = view.recording.first_offset + records * 40;
        view.snapshot.cursor = view.recording.committed_ordinal;
        view.snapshot.has_more = false;
        refilter();
    }

    OpenRemoteView& view() { return *reads.open_remote_view; }

    // A fresh snapshot of the view's rows and a result of `investigation.filter` that matches
    // the rows `keep` admits.
    template <class Keep>
    void refilter(Keep keep) {
        const OpenRemoteView& v = *reads.open_remote_view;
        // The scope of the view's investigation lasts while the view does.
        SharedInvestigationScope scope = investigation.scope;
        if (!scope || scope->view.view_id != v.view_id)
            scope = std::make_shared<const InvestigationScope>(InvestigationScope{
                RemoteViewRequestScope{
                    1, "https://collab.example.test/", {}, v.view_id, v.recording},
                Url{}});
        auto window = std::make_shared<LoadedWindowSnapshot>();
        auto rows = std::make_shared<std::vector<SharedLogRecord>>(v.snapshot.rows.begin(),
                                                                   v.snapshot.rows.end());
        window->rows = rows;
        window->row_count = rows->size();
        window->loaded_record_count = rows->size();
        window->scope = scope;
        auto positions = std::make_shared<std::vector<std::uint64_t>>();
        for (std::uint64_t i = 0; i < rows->size(); ++i)
            if (keep(*(*rows)[i]))
                positions->push_back(i);
        const std::uint64_t matches = positions->size();
        investigation.scope = scope;
        investigation.window = window;
        investigation.filter_result = std::make_shared<const LoadedFilterResult>(LoadedFilterResult{
            investigation.filter.search_text, investigation.filter.levels, window,
            std::move(positions), matches});
    }
    void refilter() {
        refilter([](const LogRecord&) { return true; });
    }

    Recording recording;
    CollaborationReadState reads;
    InvestigationState investigation;
    PresenceSessionState presence;
    DownloadRequestState downloads;
};

}  // namespace morvel::remote_window_test
