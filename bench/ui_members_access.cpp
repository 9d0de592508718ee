// The members and access window on a headless toolkit context (layout and draw lists, no
// rendering), three ways:
// - members_next_in_window: an organization of 10,000 members on the test service, paged
//   through with the window's "Next members" pressed by the pointer (the content scrolled to
//   its end first, as the operator would): every frame runs the
//   program's update, draws the window and drains what it recorded as the dialog host does,
//   back to back. In the same iteration one curl process fetches the same pages in sequence
//   over one connection; x_curl is the median of the pairs' ratios (goal: at most 3).
// - window_frame: one frame of the window with a full members page and the editor open on
//   one member, and one of the window with nothing loaded, taking turns; x_empty is the median
//   of the pairs' ratios.
// - audit_section_frame: "Details and activity" with 100 audit events, the audit open with
//   every event open, against the audit closed, taking turns; x_closed as above.
#include <benchmark/benchmark.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/collaboration/administration/administration_events.hpp"
#include "app/collaboration/administration/administration_state.hpp"
#include "app/collaboration/collaboration_command.hpp"
#include "app/shell/app_frame.hpp"
#include "app/shell/startup_fixtures.hpp"
#include "app/wire/administration/administration_items.hpp"
#include "bench_members.hpp"
#include "bench_process.hpp"
#include "bench_toolkit.hpp"
#include "collaboration/service_fixture.hpp"
#include "e2e/static_sign_in.hpp"
#include "ui/collaboration/access/access_editor.hpp"
#include "ui/collaboration/access/activity_decisions.hpp"
#include "ui/collaboration/access/administration_activity.hpp"
#include "ui/collaboration/access/members_access_window.hpp"
#include "ui/widgets/accessibility.hpp"
#include "ui/window/dialog_host.hpp"

namespace {

using namespace morvel;
using Clock = std::chrono::steady_clock;
using Request = AccessNavigationRequest;
using PageKind = AdministrationPageRequest::Kind;

constexpr int kMembers = 10000;
constexpr float kWidth = 1200.0f;
constexpr float kHeight = 800.0f;
const ScreenRect kArea{0.0f, 0.0f, kWidth, kHeight};

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The pointer for the next frame.
struct Pointer {
    ImVec2 at{-1.0f, -1.0f};
    bool down = false;
};

// The test service with one organization of kMembers members, the static principal among them
// as its manager, an application signed in as that principal with the window open on the
// organization's membership, and the headless toolkit that draws it.
struct WindowOnService {
    WindowOnService()
        : toolkit(kWidth, kHeight),
          app(morvel::testing::app_state_from(morvel::testing::startup_without_folders())) {
        organization = bench::seed_member_organization(service, kMembers);
        header_file = bench::curl_header_file(service);
        ready = morvel::testing::sign_in_with_static_token(*app, service) &&
                frames_until([&] { return app->collaboration_reads.principal.has_value(); });
        if (!ready)
            return;
        frame({}, collaboration_command::OpenMembersAndAccess{});
        ready = frames_until([&] {
            return app->collaboration_view.members_access_window_open && idle() &&
                   app->administration.organizations_page.has_value();
        });
    }

    bool idle() const { return !administration_busy(app->administration); }

    // One frame of the program with the window drawn; `pointer` applies to it, and `command`
    // is recorded in it.
    void frame(const Pointer& pointer = {},
               std::optional<CollaborationCommand> command = std::nullopt) {
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = pointer.at;
        io.MouseDown[0] = pointer.down;
        update_app_frame(*app, {});
        if (command)
            app->frame.collaboration_commands.push_back(std::move(*command));
        ImGui::NewFrame();
        std::vector<AdministrationAction> actions;
        CollaborationViewState& view = app->collaboration_view;
        ui::check_access_draft(view, app->administration);
        ui::show_members_access_window(kArea, false, view, app->administration, {}, actions);
        ImGui::Render();
        ui::drain_administration_actions(*app, std::move(actions));
        finish_app_frame(*app);
    }
    bool frames_until(const std::function<bool()>& done) {
        return bench::frames_until(done, [&] { frame(); });
    }

    // The window's first members page through the guard, as a click in the chooser sends it.
    bool open_members() {
        std::vector<AdministrationAction> actions;
        ui::request_access_scope_change(
            app->collaboration_view, app->administration,
            Request{Request::PageRequest{{PageKind::OpenOrganization, organization}}}, actions);
        ui::drain_administration_actions(*app, std::move(actions));
        return frames_until([&] { return idle(); }) && app->administration.members_page &&
               !app->administration.last_error;
    }

    // "Next members" pressed with the pointer: the content scrolled to its end, the pointer
    // down on the button and up again; then frames until the page has arrived.
    bool press_next_members() {
        const ImGuiWindow* window = ImGui::FindWindowByName(ui::kMembersAccessWindowId);
        if (window == nullptr)
            return false;
        // To the end, however far it reaches once laid out.
        for (ImGuiWindow* child : GImGui->Windows) {
            if (child->ParentWindow == window)
                ImGui::SetScrollY(child, 1e9f);
        }
        frame();
        frame();  // the button where the scrolled content put it
        const ui::AccessibleNote* next = ui::find_accessible("Next members");
        if (next == nullptr)
            return false;
        const ImVec2 at(next->min.x + 6.0f, next->min.y + 6.0f);
        frame({at, false});
        frame({at, true});
        frame({at, false});
        return frames_until([&] { return idle(); }) && !app->administration.last_error;
    }

    // From the first page to the last; the cursor of every page after the first.
    std::optional<std::vector<std::string>> page_through() {
        if (!open_members())
            return std::nullopt;
        return bench::member_page_cursors(app->administration, kMembers,
                                          [&] { return press_next_members(); });
    }

    std::vector<std::string> curl_fetching(const std::vector<std::string>& cursors) const {
        return bench::curl_member_pages(service, header_file, organization, cursors);
    }

    morvel::testing::CollaborationService service;
    bench::HeadlessToolkit toolkit;
    std::unique_ptr<AppState> app;
    std::string organization;
    std::filesystem::path header_file;
    bool ready = false;
};

void members_next_in_window(benchmark::State& state) {
    WindowOnService seeded;
    if (!seeded.ready) {
        state.SkipWithError("the application could not sign in and open the window");
        return;
    }
    bench::pair_with_curl(
        state, [&] { return seeded.page_through(); },
        [&](const std::vector<std::string>& cursors) { return seeded.curl_fetching(cursors); });
}

// One toolkit frame drawing `draw`; its time in seconds.
double timed_frame(const std::function<void()>& draw) {
    const auto start = Clock::now();
    ImGui::NewFrame();
    draw();
    ImGui::Render();
    benchmark::DoNotOptimize(ImGui::GetDrawData());
    return seconds_since(start);
}

void window_frame(benchmark::State& state) {
    WindowOnService seeded;
    if (!seeded.ready || !seeded.open_members()) {
        state.SkipWithError("the members could not be loaded");
        return;
    }
    AppState& app = *seeded.app;
    CollaborationViewState& view = app.collaboration_view;
    const AdministrationState& full = app.administration;
    if (full.members_page->items.size() != 64 ||
        !ui::select_access_member(view, full, full.members_page->items.front().principal_id)) {
        state.SkipWithError("the editor could not be opened on a full page");
        return;
    }
    const AdministrationState empty;
    CollaborationViewState empty_view;
    empty_view.members_access_window_open = true;
    std::vector<AdministrationAction> actions;
    std::vector<double> loaded_s, empty_s, ratios;
    const auto draw = [&actions](CollaborationViewState& v, const AdministrationState& s) {
        return [&actions, v_at = &v, s_at = &s] {
            ui::show_members_access_window(kArea, false, *v_at, *s_at, {}, actions);
        };
    };
    for (int i = 0; i < 8; ++i)  // the window takes its size from the frames before
        timed_frame(draw(view, full));
    for (auto _ : state) {
        const double a = timed_frame(draw(view, full));
        const double b = timed_frame(draw(empty_view, empty));
        loaded_s.push_back(a);
        empty_s.push_back(b);
        ratios.push_back(a / b);
        state.SetIterationTime(a);
    }
    if (!actions.empty()) {
        state.SkipWithError("a frame recorded an action");
        return;
    }
    state.counters["full_editor_us"] = 1e6 * bench::median(loaded_s);
    state.counters["empty_us"] = 1e6 * bench::median(empty_s);
    state.counters["x_empty"] = bench::median(ratios);
}

// An organization the operator manages, selected, with 100 audit events read as the
// access-management worker reads a page.
AdministrationState audit_state() {
    const std::string organization(32, 'a');
    const std::string id(32, 'c');
    std::string page = R"({"has_more":false,"events":[)";
    for (int i = 1; i <= 100; ++i) {
        page +=
            R"({"mutation_id":")" + std::string(31, 'b') + std::to_string(i % 10) +
            R"(","revision":")" + std::to_string(i) +
            R"(","occurred_unix_micros":"1700000000000000","actor_principal_id":")" + id +
            R"(","target_kind":"project_grant","target_id":")" + id +
            R"(","subject_principal_id":")" + id +
            R"(","before":{"can_download":false,"can_manage":false,"can_publish":true,"can_view":true},)"
            R"("after":{"can_download":true,"can_manage":false,"can_publish":true,"can_view":true}})";
        page += i == 100 ? "]}" : ",";
    }
    AdministrationState state;
    auto values = decode_wire_page(page);
    if (!values.ok() || !values->events)
        return state;
    auto events = read_audit_events(std::move(*values->events));
    if (!events)
        return state;
    state.audit_page = AdministrationPage<AuditEvent>{{}, std::move(events).value(), {}, {}};
    state.organizations_page =
        AdministrationPage<Organization>{{}, {{organization, "Acme", true}}, {}, {}};
    state.page_scope = AdministrationScope::organization(organization);
    return state;
}

// The window `name` with "Details and activity" open, and the audit and its events too when
// `audit_open`.
void open_sections(const char* name, const AdministrationState& state, bool audit_open) {
    ImGui::NewFrame();
    ImGui::Begin(name);
    ImGuiStorage* storage = ImGui::GetStateStorage();
    storage->SetInt(ImGui::GetID(ui::kDetailsAndActivityText), 1);
    ImGui::PushID("##details_and_activity");
    storage->SetInt(ImGui::GetID(ui::kAccessAuditText), audit_open ? 1 : 0);
    ImGui::PushID("##audit");
    for (std::size_t i = 0; i < state.audit_page->items.size(); ++i)
        storage->SetInt(ImGui::GetID(ui::event_section_name(
                                         ui::audit_event_title(state.audit_page->items[i]))
                                         .c_str()),
                        audit_open ? 1 : 0);
    ImGui::PopID();
    ImGui::PopID();
    ImGui::End();
    ImGui::Render();
}

void audit_section_frame(benchmark::State& state) {
    const bench::HeadlessToolkit toolkit(kWidth, kHeight);
    const AdministrationState audit = audit_state();
    if (!audit.audit_page || audit.audit_page->items.size() != 100) {
        state.SkipWithError("the audit page was refused");
        return;
    }
    open_sections("audit_open", audit, true);
    open_sections("audit_closed", audit, false);
    std::vector<AdministrationAction> actions;
    const auto draw = [&](const char* name) {
        return [&, name] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(680.0f, kHeight));
            ImGui::Begin(name);
            ui::administration_activity(true, audit, actions);
            ImGui::End();
        };
    };
    std::vector<double> open_s, closed_s, ratios;
    for (auto _ : state) {
        const double a = timed_frame(draw("audit_open"));
        const double b = timed_frame(draw("audit_closed"));
        open_s.push_back(a);
        closed_s.push_back(b);
        ratios.push_back(a / b);
        state.SetIterationTime(a);
    }
    state.counters["open_us"] = 1e6 * bench::median(open_s);
    state.counters["closed_us"] = 1e6 * bench::median(closed_s);
    state.counters["x_closed"] = bench::median(ratios);
}

}  // namespace

BENCHMARK(members_next_in_window)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(window_frame)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(2000);
BENCHMARK(audit_section_frame)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(2000);

BENCHMARK_MAIN();
