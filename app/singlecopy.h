#pragma once

#include "platform/singleinstance.h"
#include "scheduler/remotecontrol.h"

#include <functional>
#include <memory>
#include <optional>

namespace dw {

class DriftwallApplication;

// Before anything else starts: the help, the version, a wrong command line, and the hand-over of
// the command to the running copy. Returns the exit code when this process is done; nothing when it
// is to start as the running copy (it then holds `lock`).
std::optional<int> HandCommandLineOver(const CommandLine& commandLine, InstanceLock& lock);

// The running copy's end of the socket, serving the commands once the main window exists.
class CommandService {
public:
    explicit CommandService(DriftwallApplication& application);
    ~CommandService();
    // False (after saying why on stderr and in a box) when the socket cannot be opened; the program
    // runs on. A shared folder passed over for one of our own is said in a box as well.
    bool listen();
    // A command of this process's own command line.
    void run(Command command);

private:
    std::unique_ptr<InstanceServer> server_;
    std::unique_ptr<TRemoteControl> control_;
    std::function<QString(int)> text_;
};

} // namespace dw
