// A session open as a process of its own, started by bench_session_file to time it against
// `cat` of the same file: `bench_session_open_process FILE` runs the open worker's body on FILE
// (open, every frame read and checked, every record parsed and built, the budget and id checks)
// and prints how many records it restored. It uses nothing of the benchmark library and counts
// no allocations, so that its cost is that of the open alone; run without arguments it does
// nothing.
#include <cstdio>
#include <variant>

#include "app/session/monitors/session_open_worker.hpp"

int main(int argc, char** argv) {
    if (argc != 2)
        return argc == 1 ? 0 : 2;
    auto [sender, receiver] = morvel::make_channel<morvel::SessionOpenReply>(1);
    morvel::read_session_file(morvel::SessionOpenJob{std::move(sender), argv[1]});
    morvel::SessionOpenReply reply;
    if (receiver.try_recv(reply) != morvel::RecvStatus::Received)
        return 1;
    if (const auto* opened = std::get_if<morvel::OpenedSession>(&reply)) {
        std::printf("%zu records\n", opened->records.size());
        return 0;
    }
    std::fprintf(stderr, "%s\n", std::get<std::string>(reply).c_str());
    return 1;
}
