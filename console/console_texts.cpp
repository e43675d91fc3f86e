#include "console/console_texts.h"

#include "framing/hex_text.h"

namespace rv::texts {
namespace {

// The Chinese names of the exception codes Modbus defines; the command
// line names them in English (reply/reply_frame.h, ExceptionText).
std::string_view exceptionName(std::uint8_t code)
{
    switch (code) {
    case 0x01:
        return "非法功能";
    case 0x02:
        return "非法数据地址";
    case 0x03:
        return "非法数据值";
    case 0x04:
        return "从站设备故障";
    case 0x05:
        return "确认";
    case 0x06:
        return "从站设备忙";
    case 0x08:
        return "存储奇偶性差错";
    case 0x0A:
        return "网关路径不可用";
    case 0x0B:
        return "网关目标设备响应失败";
    default:
        return {};
    }
}

}  // namespace

std::string ExceptionReply(std::uint8_t code)
{
    std::string text = "传感器返回异常应答：异常码 " + FormatHex(code);
    if (const std::string_view name = exceptionName(code); !name.empty())
        text.append("（").append(name).append("）");
    return text;
}

}  // namespace rv::texts
