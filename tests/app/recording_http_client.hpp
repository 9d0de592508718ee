// An HTTP client that records every request it is given and answers each as timed out, so a
// test reads exactly what a worker sent.
#pragma once

#include <memory>
#include <vector>

#include "platform/http_client.hpp"
#include "support/result.hpp"

namespace morvel::testing {

class RecordingHttpClient : public platform::HttpClient {
  public:
    Result<std::unique_ptr<platform::HttpReply>, platform::HttpFailure> send(
        const platform::HttpRequest& request) override {
        sent.push_back(request);
        return err(platform::HttpFailure::TimedOut);
    }
    std::vector<platform::HttpRequest> sent;
};

}  // namespace morvel::testing
