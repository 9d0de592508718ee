#include "domain/session_file/session_frame.hpp"

#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "support/byte_order.hpp"

namespace morvel {

namespace {

using Kind = SessionFileError::Kind;

std::span<const std::uint8_t> bytes_of(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace

std::uint32_t session_frame_checksum(std::uint32_t length, std::span<const std::uint8_t> payload) {
    std::array<std::uint8_t, 4> stored{};
    store_le32(stored.data(), length);
    uLong crc = ::crc32(0L, Z_NULL, 0);
    crc = ::crc32(crc, stored.data(), static_cast<uInt>(stored.size()));
    // Payloads are bounded far below what one call takes, but feed them in pieces anyway.
    std::size_t done = 0;
    while (done < payload.size()) {
        const std::size_t piece = std::min<std::size_t>(payload.size() - done, 1u << 30);
        crc = ::crc32(crc, payload.data() + done, static_cast<uInt>(piece));
        done += piece;
    }
    return static_cast<std::uint32_t>(crc);
}

Result<void, SessionFileError> write_session_header(SessionFrameWriter& writer,
                                                    std::uint32_t version) {
    const auto& header = version == 1 ? kSessionHeaderV1 : kSessionHeaderV2;
    if (auto written = writer.sink->write_all(header); !written) {
        return err(SessionFileError::io(0, std::move(written.error().text)));
    }
    writer.total = kSessionHeaderSize;
    return {};
}

Result<void, SessionFileError> write_session_frame(SessionFrameWriter& writer,
                                                   std::span<const std::uint8_t> payload) {
    const auto length = static_cast<std::uint32_t>(payload.size());
    std::array<std::uint8_t, 4> length_bytes{};
    std::array<std::uint8_t, 4> checksum_bytes{};
    store_le32(length_bytes.data(), length);
    store_le32(checksum_bytes.data(), session_frame_checksum(length, payload));
    for (std::span<const std::uint8_t> part :
         {std::span<const std::uint8_t>(length_bytes), std::span<const std::uint8_t>(checksum_bytes),
          payload}) {
        if (auto written = writer.sink->write_all(part); !written) {
            return err(SessionFileError::io(writer.total, std::move(written.error().text)));
        }
    }
    writer.total += kSessionFrameHeaderSize + payload.size();
    return {};
}

Result<std::uint32_t, SessionFileError> read_session_header(platform::ByteSource& source) {
    std::array<std::uint8_t, kSessionHeaderSize> header{};
    auto got = platform::read_until_full(source, header);
    if (!got) {
        return err(SessionFileError::io(0, std::move(got.error().text)));
    }
    if (*got < header.size()) {
        return err(SessionFileError::of(Kind::Truncated, 0));
    }
    if (!std::equal(kSessionMagic.begin(), kSessionMagic.end(), header.begin())) {
        return err(SessionFileError::of(Kind::Header, 0));
    }
    const std::uint32_t version = load_le32(header.data() + 8);
    if (version != 1 && version != 2) {
        return err(SessionFileError::of(Kind::Header, 0));
    }
    return version;
}

Result<std::optional<std::string>, SessionFileError> read_session_record(
    platform::ByteSource& source, std::uint64_t offset, std::uint32_t max_length) {
    std::array<std::uint8_t, kSessionFrameHeaderSize> head{};
    auto first = source.read_some(std::span<std::uint8_t>(head).first(1));
    if (!first) {
        return err(SessionFileError::io(offset, std::move(first.error().text)));
    }
    if (*first == 0) {
        return std::optional<std::string>();
    }
    auto rest = platform::read_until_full(source, std::span<std::uint8_t>(head).subspan(1));
    if (!rest) {
        return err(SessionFileError::io(offset, std::move(rest.error().text)));
    }
    if (*rest < head.size() - 1) {
        return err(SessionFileError::of(Kind::Truncated, offset));
    }
    const std::uint32_t length = load_le32(head.data());
    if (length == 0 || length > max_length) {
        return err(SessionFileError::of(Kind::Length, offset));
    }
    std::string payload(length, '\0');
    auto body = platform::read_until_full(
        source, std::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(payload.data()), length));
    if (!body) {
        return err(SessionFileError::io(offset, std::move(body.error().text)));
    }
    if (*body < length) {
        return err(SessionFileError::of(Kind::Truncated, offset));
    }
    if (session_frame_checksum(length, bytes_of(payload)) != load_le32(head.data() + 4)) {
        return err(SessionFileError::of(Kind::Checksum, offset));
    }
    return std::optional<std::string>(std::move(payload));
}

}  // namespace morvel
