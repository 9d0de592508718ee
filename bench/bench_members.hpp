// An organization of many members on the test service, for the benchmarks that page through
// them, and the curl run that fetches the same pages over one connection as their reference.
#pragma once

#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <fstream>
#include <string>
#include <vector>

#include "app/collaboration/administration/administration_state.hpp"
#include "bench_process.hpp"
#include "collaboration/service_fixture.hpp"

namespace morvel::bench {

// An organization of `members` members: that many less one made in a batch, and the static
// principal as its manager. Gives its id.
inline std::string seed_member_organization(const testing::CollaborationService& service,
                                            int members) {
    const std::string organization = service.add_organization("Acme");
    const testing::ServicePrincipal& manager = service.static_principal(0);
    service.control("POST", "administration/member-batch",
                    {{"organization_id", organization},
                     {"issuer", "https://batch-issuer.morvel.test"},
                     {"count", members - 1}});
    service.control("POST", "administration/members",
                    {{"organization_id", organization}, {"issuer", manager.issuer},
                     {"subject", manager.subject}, {"can_manage", true}});
    return organization;
}

// A header file for curl with the static principal's token, readable by its owner only.
inline std::filesystem::path curl_header_file(const testing::CollaborationService& service) {
    const std::filesystem::path file = service.folder() / "curl-headers";
    std::ofstream(file) << "Accept: application/json\n"
                        << "Authorization: Bearer " << service.static_token() << "\n";
    ::chmod(file.c_str(), 0600);
    return file;
}

// One curl process fetching the organization's first members page and then the page after
// each cursor, in sequence over one connection.
inline std::vector<std::string> curl_member_pages(const testing::CollaborationService& service,
                                                  const std::filesystem::path& header_file,
                                                  const std::string& organization,
                                                  const std::vector<std::string>& cursors) {
    std::vector<std::string> args = {"curl", "-s", "-f", "--http1.1", "--noproxy", "*",
                                     "-H", "@" + header_file.string()};
    const std::string members = service.address() + "v1/organizations/" + organization + "/members";
    args.push_back(members);
    for (const std::string& cursor : cursors)
        args.push_back(members + "?after=" + cursor);
    return args;
}

// Runs `frame` until `done` holds; false once a minute has passed first.
template <class Done, class Frame>
bool frames_until(Done done, Frame frame) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done()) {
        if (std::chrono::steady_clock::now() > give_up)
            return false;
        frame();
    }
    return true;
}

// From the loaded first members page to the last: `next` loads the page after the loaded one
// (false when it failed). The cursors of the pages after the first, when every page came in
// turn and `members` members in all; else none.
template <class Next>
std::optional<std::vector<std::string>> member_page_cursors(const AdministrationState& state,
                                                            std::size_t members, Next next) {
    std::vector<std::string> cursors;
    std::size_t seen = 0;
    while (true) {
        const auto& page = state.members_page;
        if (!page || page->after != (cursors.empty() ? std::nullopt
                                                     : std::optional<std::string>(cursors.back())))
            return std::nullopt;
        seen += page->items.size();
        if (!page->next_after)
            break;
        cursors.push_back(*page->next_after);
        if (!next())
            return std::nullopt;
    }
    if (seen != members)
        return std::nullopt;
    return cursors;
}

// Each iteration pages through the members with `page_through` (timed; it gives the cursors
// of the pages after the first, or none when it failed), then one curl process fetches the
// same pages (`curl_args` of the cursors). Counters: the pages, the medians of both times and
// ours per page, and x_curl, the median of the pairs' ratios. False when a run failed (the
// benchmark is then skipped with the reason).
template <class PageThrough, class CurlArgs>
bool pair_with_curl(benchmark::State& state, PageThrough page_through, CurlArgs curl_args) {
    std::vector<double> ours, theirs, ratios;
    std::size_t pages = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const std::optional<std::vector<std::string>> cursors = page_through();
        const double ours_s =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!cursors) {
            state.SkipWithError("paging through the members failed");
            return false;
        }
        const auto reference = time_process(curl_args(*cursors));
        if (!reference) {
            state.SkipWithError("curl could not fetch the pages");
            return false;
        }
        pages = cursors->size() + 1;
        state.SetIterationTime(ours_s);
        ours.push_back(ours_s);
        theirs.push_back(reference->wall);
        ratios.push_back(ours_s / reference->wall);
    }
    state.counters["pages"] = static_cast<double>(pages);
    state.counters["ours_ms"] = 1e3 * median(ours);
    state.counters["curl_ms"] = 1e3 * median(theirs);
    state.counters["ours_ms_per_page"] = 1e3 * median(ours) / static_cast<double>(pages);
    state.counters["x_curl"] = median(ratios);
    return true;
}

}  // namespace morvel::bench
