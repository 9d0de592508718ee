/*
 * Starts real component processes and checks them from outside, through plain libcurl GETs, the
 * control endpoint and probes of the process table. The tests cover sign-in by static and provider
 * tokens, seeding, faults, HTTPS and clean-up. Process ids and folders are copied while their
 * owner lives, because they are examined after it has gone. The last two tests form a pair: one
 * forks and re-executes this program so that it runs only the other, then checks that neither a
 * normal end nor an abrupt one leaves a component running.
 */
#include "collaboration/service_fixture.hpp"

#include <curl/curl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

namespace morvel::testing {
namespace {

// The status is the HTTP code, or -1 when the transfer itself failed, so a TLS or connection
// failure cannot be mistaken for an answer.
struct Reply {
    long status = 0;
    std::string body;
};

// libcurl may deliver a body in several pieces, so each is appended. Returning any number other
// than the bytes offered would make libcurl abort the transfer.
std::size_t collect_body(char* data, std::size_t size, std::size_t count, void* out) {
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
}

// A plain GET through libcurl: the program's own transport is not what is tested here.
Reply get(const std::string& url, const std::string& token, const std::string& ca_file = {}) {
    CURL* curl = curl_easy_init();
    std::string auth = "Authorization: Bearer " + token;
    curl_slist* headers = curl_slist_append(nullptr, "Accept: application/json");
    // An empty token sends no Authorization header at all, which keeps the anonymous case apart
    // from that of a wrong token.
    if (!token.empty())
        headers = curl_slist_append(headers, auth.c_str());
    Reply reply;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    // The star turns proxies off for every host, so proxy variables in the environment cannot
    // divert these loopback requests.
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 30L);
    // Without a CA file libcurl falls back to its default trust store, which does not know the
    // throwaway CA.
    if (!ca_file.empty())
        curl_easy_setopt(curl, CURLOPT_CAINFO, ca_file.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect_body);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply.body);
    if (curl_easy_perform(curl) != CURLE_OK)
        reply.status = -1;
    else
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
    // libcurl does not copy the header list, so it is freed only after the transfer is over.
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    return reply;
}

// True when no process with this id is left (a zombie counts as gone: it runs nothing).
bool process_gone(pid_t pid) {
    // Signal 0 delivers nothing and only tests for existence. A failure such as EPERM still means
    // that the process exists, so only ESRCH counts as gone.
    if (::kill(pid, 0) != 0)
        return errno == ESRCH;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    // The stat file begins with the id, the command name in parentheses and the state letter,
    // where Z marks a zombie.
    std::string pid_text, name, state;
    stat >> pid_text >> name >> state;
    return state == "Z";
}

// Probes before it looks at the clock, so a limit of zero still gets exactly one probe and no
// sleep.
bool gone_within(pid_t pid, std::chrono::seconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!process_gone(pid)) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

TEST(ServiceFixture, StaticTokenReadsMeAndTheLogKeepsNoToken) {
    CollaborationService service;
    Reply anonymous = get(service.address() + "v1/me", "");
    EXPECT_EQ(anonymous.status, 401);
    Reply wrong = get(service.address() + "v1/me", "not-a-token");
    EXPECT_EQ(wrong.status, 401);

    Reply me = get(service.address() + "v1/me", service.static_token());
    ASSERT_EQ(me.status, 200);
    auto principal = nlohmann::json::parse(me.body);
    EXPECT_EQ(principal["issuer"], service.static_principal().issuer);
    EXPECT_EQ(principal["subject"], service.static_principal().subject);
    EXPECT_EQ(principal["principal_id"].get<std::string>().size(), 32u);
    // The principal id is stable for the same (issuer, subject).
    EXPECT_EQ(nlohmann::json::parse(get(service.address() + "v1/me", service.static_token()).body),
              principal);

    nlohmann::json log = service.request_log();
    // The four are the anonymous request, the wrong token and two with the static token. Reading
    // the log goes through /control/ and so adds no entry.
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[0]["authorization"], false);
    EXPECT_EQ(log[2]["authorization"], true);
    EXPECT_EQ(log[2]["target"], "/v1/me");
    EXPECT_EQ(log[2]["accept"], "application/json");
    // Searches the whole log as text, so a token would be found under any key.
    EXPECT_EQ(log.dump().find(service.static_token()), std::string::npos);
    EXPECT_EQ(service.connection_count(), 4);  // libcurl here opens one connection per request
}

TEST(ServiceFixture, SeedsFaultsAndControlRefusals) {
    CollaborationService service;
    // The order is fixed by the ids: the project needs the organization's and the recording needs
    // the project's.
    std::string org = service.add_organization("Lab");
    std::string project = service.add_project({{"organization_id", org}, {"name", "Bench"}});
    nlohmann::json recording = service.add_recording({{"project_id", project},
                                                      {"title", "Run"},
                                                      {"text", "line one\nline two\n"},
                                                      {"chunk_size", 4}});
    // The text has 18 bytes, cut by 4 into 4, 4, 4, 4 and 2: five chunks, with the next offset at
    // 18. Both numbers come as strings.
    EXPECT_EQ(recording["committed_ordinal"], "5");
    EXPECT_EQ(recording["next_offset"], "18");

    // With a count of 1 the fault takes only the first GET, so the second shows the real page.
    service.add_fault({{"kind", "reply"},
                       {"method", "GET"},
                       {"path", "/v1/projects"},
                       {"status", 500},
                       {"count", 1}});
    EXPECT_EQ(get(service.address() + "v1/projects", service.static_token()).status, 500);
    Reply page = get(service.address() + "v1/projects", service.static_token());
    ASSERT_EQ(page.status, 200);
    EXPECT_EQ(nlohmann::json::parse(page.body)["projects"][0]["id"], project);

    // Calls control directly because it hands back a refusal as a reply, where add_project would
    // throw.
    ControlReply refused = service.control("POST", "projects", {{"name", "No organization"}});
    EXPECT_EQ(refused.status, 400);
    EXPECT_FALSE(refused.body["error"].get<std::string>().empty());
}

TEST(ServiceFixture, HttpsWithTheThrowawayCa) {
    CollaborationService service(ServiceOptions{.https = true});
    ASSERT_EQ(service.address().rfind("https://127.0.0.1:", 0), 0u);
    EXPECT_EQ(get(service.address() + "v1/me", service.static_token(), service.ca_file()).status,
              200);
    // Without the CA the certificate does not verify.
    EXPECT_EQ(get(service.address() + "v1/me", service.static_token()).status, -1);
}

TEST(ServiceFixture, StoppingLeavesNoServiceProcess) {
    pid_t pid = -1;
    std::filesystem::path folder;
    {
        CollaborationService service;
        pid = service.pid();
        folder = service.folder();
        ASSERT_FALSE(process_gone(pid));
    }
    // Probed once without waiting, so the destructor may return only after the process has ended.
    EXPECT_TRUE(process_gone(pid));
    EXPECT_FALSE(std::filesystem::exists(folder));
}

TEST(ServiceFixture, SignedInPrincipalReadsMe) {
    CollaborationService service(ServiceOptions{.accept_provider_tokens = true});
    const IdentityProvider& provider = IdentityProvider::shared();
    ASSERT_EQ(provider.issuer().rfind("http://127.0.0.1:", 0), 0u);
    ASSERT_NE(provider.issuer().back(), '/');

    SignedInPrincipal alice = service.sign_in("alice");
    EXPECT_EQ(alice.issuer, provider.issuer());
    EXPECT_GT(alice.expires_in, 0);
    Reply me = get(service.address() + "v1/me", alice.access_token);
    ASSERT_EQ(me.status, 200);
    auto principal = nlohmann::json::parse(me.body);
    EXPECT_EQ(principal["issuer"], provider.issuer());
    EXPECT_EQ(principal["subject"], "alice");

    // A second principal is a different principal; a provider token once checked stays valid.
    SignedInPrincipal bob = service.sign_in("bob");
    auto bob_me = nlohmann::json::parse(get(service.address() + "v1/me", bob.access_token).body);
    EXPECT_EQ(bob_me["subject"], "bob");
    EXPECT_NE(bob_me["principal_id"], principal["principal_id"]);
    EXPECT_EQ(get(service.address() + "v1/me", alice.access_token).status, 200);
    // Alice's token was presented twice and Bob's once, yet only two introspections were made: a
    // token's check is remembered.
    EXPECT_EQ(service.control("GET", "introspections").body["count"], 2);
}

TEST(ServiceFixture, ShortLivedTokensOfAProviderOfTheTestsOwnExpire) {
    // The service receives a bare pointer, so the provider has to be alive for the service's start
    // and for the sign-in.
    auto provider = IdentityProvider::start_separate(2);
    CollaborationService service(
        ServiceOptions{.accept_provider_tokens = true, .provider = provider.get()});
    // Taken before the token exists, so the time measured is never shorter than the token's age.
    const auto before_issue = std::chrono::steady_clock::now();
    SignedInPrincipal erin = service.sign_in("erin");
    EXPECT_EQ(erin.issuer, provider->issuer());
    EXPECT_EQ(erin.expires_in, 2);
    const int fresh = get(service.address() + "v1/me", erin.access_token).status;
    // Valid while its two seconds last; a machine slow enough to take them up shows nothing.
    if (std::chrono::steady_clock::now() - before_issue < std::chrono::seconds(2)) {
        EXPECT_EQ(fresh, 200);
    }
    // Half a second more than the token's life, counted from after its issue, so it has expired
    // even though the service accepted it before.
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    EXPECT_EQ(get(service.address() + "v1/me", erin.access_token).status, 401);
    pid_t pid = provider->pid();
    provider.reset();
    EXPECT_TRUE(process_gone(pid));
}

// Run by ProgramEndLeavesNoComponent in a child copy of this program: starts a service and the
// provider, then ends the program the way the environment variable says.
TEST(ServiceFixture, ChildProgramStartsComponents) {
    const char* how = std::getenv("MORVEL_FIXTURE_CHILD_END");
    if (how == nullptr)
        GTEST_SKIP() << "runs only as the child of ProgramEndLeavesNoComponent";
    CollaborationService service(ServiceOptions{.accept_provider_tokens = true});
    ASSERT_EQ(get(service.address() + "v1/me", service.static_token()).status, 200);
    // The normal case simply returns, which lets the service's destructor and the program's
    // tear-down run.
    if (std::string(how) == "crash") {
        std::filesystem::remove_all(service.folder());  // the one thing the crash would leave
        ::_exit(3);  // no destructor, no test environment tear-down
    }
}

TEST(ServiceFixture, ProgramEndLeavesNoComponent) {
    for (const std::string how : {"normal", "crash"}) {
        SCOPED_TRACE(how);
        // The process id and the case in the name keep programs running side by side from sharing
        // a file.
        std::filesystem::path pid_file =
            std::filesystem::temp_directory_path() /
            ("morvel-fixture-pids-" + std::to_string(::getpid()) + "-" + how);
        std::filesystem::remove(pid_file);
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        // The child replaces itself with a fresh run of this same executable. If that fails, 127
        // ends it at once, before it can go on with the parent's tests, and fails the exit check
        // below.
        if (child == 0) {
            ::setenv("MORVEL_FIXTURE_PID_FILE", pid_file.c_str(), 1);
            ::setenv("MORVEL_FIXTURE_CHILD_END", how.c_str(), 1);
            // The child runs its one test whatever shard of the suite this process is.
            ::unsetenv("GTEST_TOTAL_SHARDS");
            ::unsetenv("GTEST_SHARD_INDEX");
            ::execl("/proc/self/exe", "morvel_collaboration_tests",
                    "--gtest_filter=ServiceFixture.ChildProgramStartsComponents", nullptr);
            ::_exit(127);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        // 3 is the code of the crash branch; 0 means that the child's test passed.
        EXPECT_EQ(WEXITSTATUS(status), how == "crash" ? 3 : 0);

        std::ifstream pids(pid_file);
        std::vector<pid_t> started;
        for (pid_t pid = 0; pids >> pid;)
            started.push_back(pid);
        std::filesystem::remove(pid_file);
        ASSERT_EQ(started.size(), 2u);  // the provider and the service
        for (pid_t pid : started) {
            // A crashed program leaves its components to notice their closed standard input.
            EXPECT_TRUE(gone_within(pid, std::chrono::seconds(how == "crash" ? 10 : 0)))
                << "process " << pid << " is still running";
        }
    }
}

}  // namespace
}  // namespace morvel::testing
