// A download through the application's frames against the test service: the remote view's
// folder dialog answers, the frame starts the worker in a new child of the chosen folder, and
// the collaboration pump collects the outcome and writes the download notice. One service and
// one signed-in application serve every case.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "app/collaboration/service_transport.hpp"
#include "app/session/scripted_file_dialogs.hpp"
#include "app/shell/collaboration/collaboration_dispatch.hpp"
#include "app/shell/collaboration/collaboration_reset.hpp"
#include "app/shell/collaboration/download_step.hpp"
#include "app/shell/startup_fixtures.hpp"
#include "collaboration/service_fixture.hpp"
#include "platform/temp_folder.hpp"
#include "support/base64.hpp"

namespace morvel {
namespace {

using testing::CollaborationService;
using testing::TempFolder;
using SteadyClock = std::chrono::steady_clock;

// The length is given because the text holds a zero byte, at which a plain C string would end: 6
// bytes for boot and its line end, the zero, 0xff, and 6 for ready and its newline make 14. The
// odd bytes show whether the download keeps raw data unchanged.
const std::string kRawText("boot\r\n\0\xffready\n", 14);
constexpr char kTitle[] = "Bench rig";
// Serves twice: to name the folder that is already taken and as the output of the fixed random
// source, so that the two names collide.
constexpr std::array<std::uint8_t, 8> kTakenSuffix = {1, 2, 3, 4, 5, 6, 7, 8};

// Runs a frame before each check, so the condition sees what that frame did. It gives up after 30
// seconds and returns false, which the callers turn into a failure.
bool run_frames_until(AppState& app, const std::function<bool()>& done) {
    const auto give_up = SteadyClock::now() + std::chrono::seconds(30);
    while (SteadyClock::now() < give_up) {
        testing::run_frame(app);
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

// Binary mode keeps line ends and zero bytes as they are on disk. A file that cannot be opened
// gives an empty string.
std::string file_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A missing folder gives an empty map instead of an exception, so the case whose chosen folder is
// gone can use the same comparison as the others.
std::map<std::string, std::string> folder_texts(const std::filesystem::path& folder) {
    std::map<std::string, std::string> texts;
    if (std::filesystem::is_directory(folder))
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            texts[entry.path().filename().string()] = file_text(entry.path());
    return texts;
}

// A signed-in application whose remote view shows a sealed recording of the service.
struct SignedInApp {
    // Sets up the signed-in state directly, without running a sign-in. The address is set first
    // and the tokens after it.
    explicit SignedInApp(const CollaborationService& service) {
        app = testing::app_state_from(testing::startup_without_folders());
        if (app->monitor_set.monitors.empty())
            apply_monitor_defaults(app->monitor_set, {});
        app->file_dialogs = &dialogs;
        EXPECT_TRUE(set_collaboration_service_address(*app, service.address()).ok());
        const std::string token = service.static_token();
        // The reads, the publishing session and the downloads each keep a token of their own, so
        // the same one is installed in three places.
        app->collaboration_reads.sign_in_credential = make_shared_access_token(token).value();
        app->publish_request.session = PublishSession{make_shared_access_token(token).value(), {}};
        EXPECT_TRUE(install_download_access_token(app->download_request, token).ok());
        app->identity.settings = IdentitySettings{"https://issuer.example.test", "client", {}};
        app->identity.status.kind = SignInStatus::Kind::SignedIn;
        // A pending download records this counter, which ties the folder choice to the sign-in it
        // was made under.
        app->identity.attempt_counter = 3;
    }

    // Opening takes several frames, because a worker reads the first page. A failed assertion only
    // leaves this helper, so the test checks HasFailure() after the call.
    void open_remote_view(const Recording& recording) {
        dispatch_collaboration_command(*app, {collaboration_command::OpenRemoteView{recording}});
        ASSERT_TRUE(run_frames_until(
            *app, [this] { return app->collaboration_reads.open_remote_view.has_value(); }));
    }

    // What the remote view's download command does: the folder dialog for the view's monitor,
    // and the selection that waits for it.
    void ask_for_folder() {
        const std::uint64_t monitor = app->remote_view_tab->monitor_id;
        ASSERT_FALSE(open_download_folder_picker(app->file_dialog, monitor,
                                                 {FileDialogKind::ChooseDownloadFolder, {}}));
        // The recording is copied from the open view, so the view must be open before this is
        // called. The selection has to be stored before the dialog is answered, since the answer
        // brings only a folder.
        app->pending_download =
            PendingDownload{app->collaboration_reads.open_remote_view->recording, monitor,
                            app->identity.attempt_counter};
        testing::run_frame(*app);  // the dialog opens
    }

    // The application holds a pointer to these dialogs. Members are destroyed in reverse order, so
    // declaring the dialogs first keeps them alive until the application is gone.
    testing::ScriptedFileDialogs dialogs;
    std::unique_ptr<AppState> app;
};

class DownloadFrames : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { service_ = std::make_unique<CollaborationService>(); }
    static void TearDownTestSuite() { service_.reset(); }

    // Makes an organization and a project of its own for the recording. The returned value is
    // decoded from the reply to adding it, which was taken before the seal.
    Recording seed_sealed() {
        const std::string organization = service_->add_organization();
        const std::string project = service_->add_project({{"organization_id", organization}});
        // The bytes are sent as base64 because 0xff is not valid UTF-8 and could not travel in a
        // JSON string.
        const auto raw =
            std::span(reinterpret_cast<const std::uint8_t*>(kRawText.data()), kRawText.size());
        const nlohmann::json seeded = service_->add_recording({{"project_id", project},
                                                               {"title", kTitle},
                                                               {"base64", encode_base64(raw)},
                                                               {"chunk_size", 6}});
        service_->seal(seeded.at("id"), true);
        return decode_recording(seeded.dump()).value();
    }

    // Counts the requests that give a download back to the service. A finished download must send
    // exactly one, and one that fails to reserve its folder must send none.
    int releases() const {
        int n = 0;
        for (const auto& entry : service_->request_log())
            if (entry.at("method") == "DELETE" &&
                entry.at("target").get<std::string>().starts_with("/v1/downloads/"))
                ++n;
        return n;
    }

    static inline std::unique_ptr<CollaborationService> service_;
};

// All cases share one application and one recording, so each also shows that the download before
// it left nothing behind that blocks the next.
TEST_F(DownloadFrames, TheChosenFolderGetsAVerifiedChildAndThePumpWritesTheNotice) {
    SignedInApp signed_in(*service_);
    AppState& app = *signed_in.app;
    const Recording recording = seed_sealed();
    signed_in.open_remote_view(recording);
    ASSERT_FALSE(HasFailure());
    TempFolder temp;
    // The name is built by the application's own function from the fixed suffix, so it equals the
    // name the download picks when its random source returns that suffix.
    const std::string taken_name = download_folder_name(recording.id, std::span(kTakenSuffix));
    const std::string unreserved =
        "The download directory could not be reserved. Choose a new directory; existing files "
        "were not changed.";

    struct Case {
        const char* what;
        std::filesystem::path parent;        // the folder the operator chooses
        bool fixed_suffix;                   // the random source gives kTakenSuffix
        std::optional<std::string> failure;  // none: the download verifies
        std::filesystem::path lands_in;      // where the new child is looked for
    };
    // In the second row the path goes through sub and back, so the child is looked for in the
    // temporary folder itself. The last two rows fail for different reasons, a taken name and a
    // missing parent, but give the same message.
    const Case cases[] = {
        {"a new child of the chosen folder", temp.path(), false, std::nullopt, temp.path()},
        {"a chosen folder named through ..", temp / "sub" / "..", false, std::nullopt, temp.path()},
        {"the child's name is taken", temp.path(), true, unreserved, temp.path()},
        {"the chosen folder is gone", temp / "gone", false, unreserved, temp / "gone"},
    };
    // The folder sub must exist for the path through .. to resolve. The taken folder holds a file,
    // so the test can tell whether a failed download touched it.
    std::filesystem::create_directory(temp / "sub");
    std::filesystem::create_directory(temp / taken_name);
    std::ofstream(temp / taken_name / "kept.txt") << "earlier";

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Set again for each case, because the fixed source of the third row would otherwise stay
        // in place for the fourth.
        app.collaboration_os.random = platform::fill_secure_random;
        if (c.fixed_suffix)
            app.collaboration_os.random =
                [](std::span<std::uint8_t> out) -> Result<void, platform::SystemError> {
                // The copy writes all eight bytes whatever the size of the span, so the caller has
                // to ask for at least eight.
                std::copy(kTakenSuffix.begin(), kTakenSuffix.end(), out.begin());
                return {};
            };
        service_->clear_request_log();
        // The order matters: the first call opens the dialog, the scripted answer is given to the
        // open dialog, and the next frame collects it and starts the download.
        signed_in.ask_for_folder();
        signed_in.dialogs.choose(c.parent);
        testing::run_frame(app);
        ASSERT_TRUE(app.download_request.target)
            << app.collaboration_view.account_message.value_or("");
        const std::filesystem::path destination = app.download_request.target->destination;
        // The destination keeps the chosen path as it was given, with .. still in it, so the
        // parent is compared with c.parent and not with the folder where the child lands.
        EXPECT_EQ(destination.parent_path(), c.parent);
        EXPECT_FALSE(app.pending_download);
        // The notice appears only after the pump has collected the worker's outcome, so the worker
        // must be gone by then.
        ASSERT_TRUE(run_frames_until(app, [&app] { return app.download_notice.has_value(); }));
        EXPECT_FALSE(app.download_request.worker);

        const std::filesystem::path child = c.lands_in / destination.filename();
        if (!c.failure) {
            EXPECT_EQ(*app.download_notice, std::string(kTitle) + ": verified 14 raw bytes in " +
                                                destination.string() +
                                                ". Complete selected recording.");
            const auto files = folder_texts(child);
            // The count rules out leftovers: with exactly four files and all four named, no
            // partial or temporary file can remain.
            EXPECT_EQ(files.size(), 4u);
            EXPECT_EQ(files.count("COMPLETE"), 1u);
            EXPECT_EQ(files.count("manifest.json"), 1u);
            EXPECT_EQ(files.count("receipts.jsonl"), 1u);
            EXPECT_EQ(files.at("capture.raw"), kRawText);
            EXPECT_EQ(releases(), 1);
        } else {
            EXPECT_EQ(*app.download_notice,
                      std::string(kTitle) + ": download incomplete: " + *c.failure +
                          " Any partial files remain in " + destination.string() + ".");
            // Nothing was created, and a folder that was there keeps what it held.
            using Texts = std::map<std::string, std::string>;
            // The taken folder must still hold its one file. For the missing folder an empty map
            // could also mean an empty new folder, so the check that follows asks whether the
            // child exists at all.
            const Texts kept = c.fixed_suffix ? Texts{{"kept.txt", "earlier"}} : Texts{};
            EXPECT_EQ(folder_texts(child), kept);
            EXPECT_EQ(std::filesystem::exists(child), c.fixed_suffix);
            EXPECT_EQ(releases(), 0);
        }
    }

    // A new sign-in while a download runs supersedes it: its late outcome is not shown.
    app.download_notice.reset();
    signed_in.ask_for_folder();
    signed_in.dialogs.choose(temp.path());
    testing::run_frame(app);
    // The worker has to be running when the new token is installed. No frame runs between the two
    // steps, so its outcome cannot be collected too early, even if the download has already
    // finished.
    ASSERT_TRUE(app.download_request.worker);
    ASSERT_TRUE(install_download_access_token(app.download_request, service_->static_token()));
    // Waits for the worker to go and not for a notice, because a superseded download must not
    // write one.
    ASSERT_TRUE(run_frames_until(app, [&app] { return !app.download_request.worker; }));
    EXPECT_FALSE(app.download_notice);
    EXPECT_FALSE(app.download_request.last_result);
}

}  // namespace
}  // namespace morvel
