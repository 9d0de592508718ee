// The avatar picker: the "morvel-avatar" worker asks for an image file, reads it under a fixed
// bound, decodes it as PNG or JPEG, cuts the centre square, scales it to 96 × 96 pixels with a
// triangle filter, turns it upright by its EXIF orientation and answers the pixels, nothing
// (the operator cancelled) or one sentence that says what went wrong.
//
// Every bound is checked before the next, dearer step: the file's size before it is read, the
// read bound before the format is looked at, the decoder's dimension limits, the pixel count,
// the decoded size at the image's own sample depth (read from the header) and a JPEG's scans
// (their count, and a progression that never brings a coefficient twice) before anything is
// decoded. The centre square is cut and scaled while the rows are decoded, so no file makes
// the worker hold more than 8 MiB of file data plus 64 MiB of decoded image (only an
// interlaced PNG holds the square's rows at all). A decode ends early, with nothing to
// change, once the picture is withdrawn.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/preferences/local_profile/profile_view_state.hpp"
#include "platform/file_dialog.hpp"
#include "support/cancel_flag.hpp"

namespace morvel {

inline constexpr std::uint64_t kAvatarFileLimit = 8'388'608;        // 8 MiB
inline constexpr std::uint32_t kAvatarMaxSide = 8'192;              // pixels, each direction
inline constexpr std::uint64_t kAvatarMaxPixels = 16'777'216;       // width × height
inline constexpr std::uint64_t kAvatarMaxDecodedBytes = 67'108'864;  // 64 MiB
// Scans of a JPEG: a progressive file of the usual kinds has about ten.
inline constexpr std::uint32_t kAvatarMaxScans = 100;

inline constexpr char kAvatarWorkerName[] = "morvel-avatar";

// "Could not decode the selected image: " and the decoder's own description.
std::string format_image_decode_error(const std::string& decoder_error);

// The orientation (1 to 8) in an EXIF block (its TIFF structure, as a JPEG's APP1 segment
// or a PNG's eXIf chunk holds it); 1 (upright) when there is no block or it names no
// orientation. Nothing when the tag is there but unreadable.
std::optional<int> exif_orientation(std::span<const std::uint8_t> exif);

// A square of RGBA pixels scaled to 96 × 96 with the separable triangle filter; a square of
// side 96 is copied unchanged.
std::vector<std::uint8_t> scale_square_to_avatar(std::span<const std::uint8_t> rgba, int side);

// The 96 × 96 RGBA picture turned as EXIF orientation `orientation` asks (2 to 8; others
// leave it as it is).
std::vector<std::uint8_t> orient_avatar(std::vector<std::uint8_t> rgba, int orientation);

// Steps from the format check on: the avatar of an image file's bytes, or the sentence;
// nothing to change when `cancel` was raised while the image was decoded.
AvatarPickResult avatar_from_image_bytes(std::span<const std::uint8_t> data,
                                         const CancelFlag* cancel = nullptr);

// Steps from the size check on: the avatar of the image file at `path`, or the sentence.
AvatarPickResult avatar_from_image_file(const std::filesystem::path& path,
                                        const CancelFlag* cancel = nullptr);

// The worker's body: the file dialog ("Choose a profile avatar", PNG or JPEG), then the file.
// Nothing to change when the dialog was dismissed or `withdrawn` was raised meanwhile; a
// decode stops early once `withdrawn` is raised.
AvatarPickResult run_avatar_picker(platform::FileDialogs& dialogs, const SharedCancelFlag& withdrawn);

// Starts the worker; the shell's drain applies its answer once the thread has ended. The
// error text when the thread could not be started.
Result<AvatarWorker, std::string> start_avatar_picker(platform::FileDialogs& dialogs);

}  // namespace morvel
