/*
 * Sets how the process reacts to the file size limit and puts write errors into words:
 * WriteFailureReason phrases an errno value, and FailedWriteMessage builds a message around such a
 * reason.
 */
#include "platform/FileLimits.h"

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstring>

namespace pf {

void SurviveFileSizeLimit()
{
    struct sigaction action {};
    action.sa_handler = SIG_IGN;
    sigemptyset(&action.sa_mask);
    sigaction(SIGXFSZ, &action, nullptr);
}

void SetUpProgramProcess()
{
    SurviveFileSizeLimit();
}

std::string WriteFailureReason(int err)
{
    switch (err) {
    case ENOSPC:
        return "the disk is full";
    case EDQUOT:
        return "the disk quota is used up";
    case EFBIG:
        return "the file size limit was reached";
    // No error code was left behind, and strerror(0) would describe a success.
    case 0:
        return "the file could not be written";
    default:
        return std::strerror(err);
    }
}

std::string FailedWriteMessage(const std::string& first, const std::string& reason)
{
    std::string text = first;
    if (!reason.empty()) {
        text += "\n";
        // toupper is undefined for negative char values, such as UTF-8 bytes where char is signed,
        // hence the cast.
        text += static_cast<char>(std::toupper(static_cast<unsigned char>(reason[0])));
        text += reason.substr(1);
        if (reason.back() != '.')
            text += ".";
    }
    text += "\nThe file on the disk was left as it was.";
    return text;
}

} // namespace pf
