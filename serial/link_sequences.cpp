/*
 * Puts the settings a serial link needs at start-up, before a request and after opening into fixed
 * sequences of setter calls. ResetReceive leaves the receive threshold at 0, so Arm must follow it
 * before a reply can be notified.
 */
#include "serial/link_sequences.h"

namespace rv {

std::string LineSettings(int commRate)
{
    return std::to_string(commRate) + ",N,8,1";
}

void ConfigureAtStartup(SerialLink& link, int commRate)
{
    link.setCommPort(1);
    link.setInputMode(kInputModeBinary);
    link.setInputLen(0);
    link.setInBufferCount(0);
    link.setOutBufferCount(0);
    link.setSThreshold(0);
    link.setRThreshold(1);
    link.setInputMode(kInputModeBinary);
    link.setSettings(LineSettings(commRate));
}

void ResetReceive(SerialLink& link)
{
    link.setInBufferCount(0);
    link.setInputLen(0);
    link.setInputMode(kInputModeBinary);
    link.setRThreshold(0);
}

void Arm(SerialLink& link, int threshold)
{
    link.setRThreshold(threshold);
}

void OpenOnComm(SerialLink& link)
{
    link.setRThreshold(1);
    link.setInputMode(kInputModeBinary);
}

}  // namespace rv
