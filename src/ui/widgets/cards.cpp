#include "ui/widgets/cards.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

#include "ui/theme/palette.hpp"
#include "ui/widgets/small_widgets.hpp"

namespace morvel::ui {

void show_card(CardFill fill, const std::function<void()>& body, float width) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    ImDrawList* draw = ImGui::GetWindowDrawList();
    const ImVec2 start = ImGui::GetCursorScreenPos();
    const float outer_width = width == 0.0f ? ImGui::GetContentRegionAvail().x : width;
    const bool fixed = outer_width > 0.0f;
    // A splitter of its own, so that cards nest.
    ImDrawListSplitter splitter;
    splitter.Split(draw, 2);
    splitter.SetCurrentChannel(draw, 1);
    ImGui::SetCursorScreenPos(ImVec2(start.x + kCardMargin, start.y + kCardMargin));
    // The body's available width and wrapping end at the card's inner right edge.
    const ImRect work = window->WorkRect;
    const ImRect content = window->ContentRegionRect;
    if (fixed) {
        const float inner_right = start.x + std::max(outer_width - kCardMargin, kCardMargin + 1.0f);
        window->WorkRect.Max.x = inner_right;
        window->ContentRegionRect.Max.x = inner_right;
    }
    ImGui::BeginGroup();
    if (body)
        body();
    ImGui::EndGroup();
    window->WorkRect = work;
    window->ContentRegionRect = content;
    const ImVec2 inner_max = ImGui::GetItemRectMax();
    const ImVec2 max(fixed ? start.x + outer_width : inner_max.x + kCardMargin,
                     inner_max.y + kCardMargin);
    splitter.SetCurrentChannel(draw, 0);
    draw->AddRectFilled(start, max,
                        fill == CardFill::Dark ? palette::kDarkCardFill : palette::kCardFill,
                        kCardRounding);
    draw->AddRect(start, max, palette::kCardOutline, kCardRounding, 0, 1.0f);
    splitter.Merge(draw);
    ImGui::SetCursorScreenPos(start);
    ImGui::Dummy(ImVec2(max.x - start.x, max.y - start.y));
}

float bounded_scroll_height(float content, float max_height, float min_scrolled_height) {
    if (content <= max_height)
        return std::max(content, 1.0f);
    return std::max(max_height, min_scrolled_height);
}

void bounded_scroll_area(const char* id, float max_height, const std::function<void()>& body,
                         float min_scrolled_height) {
    // A window that sizes itself to its content is laid out unseen as it appears. The area's
    // height is the content's as measured in the frame before: at first its whole bound, on a
    // later opening the content it had when last shown, which may have changed since (a line
    // more or less), and a scrollbar the area took meanwhile narrows its text for a frame. The
    // window stays unseen while the area's height and scrollbar are not those of its content,
    // and a frame more for its own size to follow, so that it shows first at its settled size
    // and place (a few frames at most).
    ImGuiWindow* parent = ImGui::GetCurrentWindow();
    const bool self_sizing = (parent->Flags & ImGuiWindowFlags_AlwaysAutoResize) != 0;
    ImGuiStorage* storage = ImGui::GetStateStorage();
    const ImGuiID key = ImGui::GetID(id) + 1;
    const ImGuiID appeared_key = key + 1;
    if (self_sizing && ImGui::IsWindowAppearing()) {
        parent->HiddenFramesCannotSkipItems =
            std::max<ImS8>(parent->HiddenFramesCannotSkipItems, 2);
        storage->SetInt(appeared_key, ImGui::GetFrameCount());
    }
    const float content = storage->GetFloat(key, max_height);
    const float height = bounded_scroll_height(content, max_height, min_scrolled_height);
    ImGui::BeginChild(id, ImVec2(ImGui::GetContentRegionAvail().x, height), false);
    if (body)
        body();
    // The bottom of the lowest item, not the cursor: the cursor lies one item spacing below
    // it only when the last item left that spacing (rows drawn without spacing, a clipped
    // list's end, do not).
    const ImGuiWindow* child = ImGui::GetCurrentWindow();
    const float measured = child->DC.CursorMaxPos.y - child->DC.CursorStartPos.y;
    constexpr int kMostSettlingFrames = 6;
    const bool settled =
        std::fabs(measured - content) < 0.5f && child->ScrollbarY == (measured > height + 0.5f);
    if (self_sizing && parent->Hidden && !settled &&
        ImGui::GetFrameCount() - storage->GetInt(appeared_key, 0) < kMostSettlingFrames) {
        parent->HiddenFramesCannotSkipItems =
            std::max<ImS8>(parent->HiddenFramesCannotSkipItems, 2);
    }
    keep_child_content_height(*storage, key, measured);
    ImGui::EndChild();
}

bool aligned_collapsing_header(const char* label) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    const float padding = window->WindowPadding.x;
    // The frame reaches out by floor(padding / 2 - 1) on the left and floor(padding / 2) on
    // the right: 2 points keep the left edge and reach 1 point (its outline) to the right.
    window->WindowPadding.x = 2.0f;
    const bool open = ImGui::CollapsingHeader(label);
    window->WindowPadding.x = padding;
    return open;
}

}  // namespace morvel::ui
