// FileWork: the reply channel of a monitor's running file operation (a save or filtered text
// export, a session open, a raw recovery). Each worker answers once over it; a channel that
// disconnects with nothing in it means the worker ended without answering.
#pragma once

#include <variant>

#include "app/session/files/session_save_worker.hpp"
#include "app/session/monitors/session_open_worker.hpp"
#include "domain/journal/raw_recovery.hpp"
#include "support/channel.hpp"

namespace morvel {

using FileWork = std::variant<Receiver<SessionSaveReply>, Receiver<SessionOpenReply>,
                              Receiver<RecoveryResult>>;

}  // namespace morvel
