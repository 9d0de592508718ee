/*
 * Builds a port's label from its name and a hint in parentheses. For USB ports the product text is
 * tried before the manufacturer, each with the port name and leftover punctuation removed, and the
 * first that still says something is used. Without one, the bare name is the label.
 */
#include "app/capture/port_discovery_labels.hpp"

#include <variant>

#include "support/text_rules.hpp"
#include "support/utf8.hpp"

namespace morvel {

namespace {

std::string with_suffix(const std::string& port_name, std::string_view text) {
    std::string label = port_name;
    label += " (";
    label += text;
    label += ')';
    return label;
}

void strip_trailing(std::string& text, std::string_view suffix) {
    // Repeats until the suffix no longer matches. The suffix must not be empty: an empty one
    // matches without shortening the text, and the loop would not end.
    while (text.size() >= suffix.size() &&
           std::string_view(text).substr(text.size() - suffix.size()) == suffix) {
        text.erase(text.size() - suffix.size());
    }
}

}  // namespace

std::optional<std::string> clean_usb_device_description(const platform::SerialPortListing& listing,
                                                        std::string_view description) {
    // Trimming and the label both need text; undecodable descriptors are not shown.
    if (!is_valid_utf8(description))
        return std::nullopt;
    // One left-to-right pass: pieces that join up after a removal stay.
    std::string text;
    const std::string_view name = listing.port_name;
    // An empty name would be found at every position without moving the search on, so it skips the
    // loop.
    if (name.empty()) {
        text = description;
    } else {
        std::size_t from = 0;
        for (auto at = description.find(name); at != std::string_view::npos;
             at = description.find(name, from)) {
            text += description.substr(from, at - from);
            from = at + name.size();
        }
        text += description.substr(from);
    }
    // Removing the name can split a multi-byte character only if the name was not UTF-8.
    if (!is_valid_utf8(text))
        return std::nullopt;
    text = std::string(trim_unicode_white_space(text));
    // With the name COM3, "USB Serial Device (COM3)" has become "USB Serial Device ()" and is cut
    // to "USB Serial Device" here.
    strip_trailing(text, " ()");
    strip_trailing(text, "()");
    // Cutting "()" can uncover white space: "Adapter ()()" becomes "Adapter" with a trailing
    // space, which this second trim removes.
    text = std::string(trim_unicode_white_space(text));
    if (text.empty() || text == "USB" || text == "USB SERIAL" || text == "USB Serial Port") {
        return std::nullopt;
    }
    return text;
}

std::string describe_port_type(const platform::SerialPortListing& listing) {
    const std::string& name = listing.port_name;
    if (const auto* usb = std::get_if<platform::UsbPortInfo>(&listing.kind)) {
        for (const auto* field : {&usb->product, &usb->manufacturer}) {
            if (!*field)
                continue;
            // A product that cleans to nothing, such as plain "USB", lets the manufacturer have
            // its turn.
            if (auto text = clean_usb_device_description(listing, **field)) {
                return with_suffix(name, *text);
            }
        }
        return name;
    }
    if (std::holds_alternative<platform::PciPort>(listing.kind))
        return with_suffix(name, "PCI");
    if (std::holds_alternative<platform::BluetoothPort>(listing.kind)) {
        return with_suffix(name, "Bluetooth");
    }
    return name;
}

}  // namespace morvel
