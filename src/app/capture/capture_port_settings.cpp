#include "app/capture/capture_port_settings.hpp"

namespace morvel {

namespace {

platform::SerialDataBits to_platform(DataBits bits) {
    switch (bits) {
        case DataBits::Five:
            return platform::SerialDataBits::Five;
        case DataBits::Six:
            return platform::SerialDataBits::Six;
        case DataBits::Seven:
            return platform::SerialDataBits::Seven;
        case DataBits::Eight:
            return platform::SerialDataBits::Eight;
    }
    return platform::SerialDataBits::Eight;
}

platform::SerialParity to_platform(Parity parity) {
    switch (parity) {
        case Parity::None:
            return platform::SerialParity::None;
        case Parity::Odd:
            return platform::SerialParity::Odd;
        case Parity::Even:
            return platform::SerialParity::Even;
    }
    return platform::SerialParity::None;
}

platform::SerialStopBits to_platform(StopBits stop_bits) {
    switch (stop_bits) {
        case StopBits::One:
            return platform::SerialStopBits::One;
        case StopBits::Two:
            return platform::SerialStopBits::Two;
    }
    return platform::SerialStopBits::One;
}

platform::SerialFlowControl to_platform(FlowControl flow) {
    switch (flow) {
        case FlowControl::None:
            return platform::SerialFlowControl::None;
        case FlowControl::Software:
            return platform::SerialFlowControl::Software;
        case FlowControl::Hardware:
            return platform::SerialFlowControl::Hardware;
    }
    return platform::SerialFlowControl::None;
}

}  // namespace

platform::SerialPortSettings capture_port_settings(std::uint32_t baud_rate, DataBits data_bits,
                                                   Parity parity, StopBits stop_bits,
                                                   FlowControl flow_control) {
    platform::SerialPortSettings settings;
    settings.baud_rate = baud_rate;
    settings.data_bits = to_platform(data_bits);
    settings.parity = to_platform(parity);
    settings.stop_bits = to_platform(stop_bits);
    settings.flow_control = to_platform(flow_control);
    settings.read_timeout = kCaptureReadTimeout;
    return settings;
}

}  // namespace morvel
