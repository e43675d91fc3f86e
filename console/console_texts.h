#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The operator-visible texts of the console, in one place.
namespace rv::texts {

inline constexpr std::string_view kWindowTitle = "RV7316E系列Tarvo土壤水分传感器工具软件 V2014.12";

inline constexpr std::string_view kStationFormat = "你输入的设备地址格式有误!";
inline constexpr std::string_view kFunctionFormat = "你输入的功能码格式有误!";
inline constexpr std::string_view kLengthFormat = "你输入的数据长度格式有误!";
inline constexpr std::string_view kStartFormat = "你输入的起始地址格式有误!";
inline constexpr std::string_view kLengthRange = "你输入的数据长度格式有误,正确的值应该为1-8!";
inline constexpr std::string_view kPortNotOpen = "打开串口出错，请确定串口是否已被占用";
inline constexpr std::string_view kIntervalFormat =
    "你输入的定时时长格式有误，应该为数字，值范围为50-60000!";

inline constexpr std::string_view kValueInvalid = "你输入的值有误!";
inline constexpr std::string_view kOldAddressFormat = "你输入的原设备地址格式有误!";
inline constexpr std::string_view kNewAddressFormat = "你输入的目标设备地址格式有误!";
inline constexpr std::string_view kAddressRange = "请指定正确的设备地址，正确值范围为1-250!";

inline constexpr std::string_view kSelectPort = "请选择端口";
inline constexpr std::string_view kPortBusy = "串口已打开或被占用！";
inline constexpr std::string_view kPortBusyTitle = "出错提示";

inline constexpr std::string_view kOpenPort = "打开串口";
inline constexpr std::string_view kClosePort = "关闭串口";

inline constexpr std::string_view kStatusTooltip = "数据采集通讯状态指示";

// A sensor's exception reply, its code in hex and, for a code Modbus
// defines, its name: "传感器返回异常应答：异常码 04（从站设备故障）".
std::string ExceptionReply(std::uint8_t code);

}  // namespace rv::texts
