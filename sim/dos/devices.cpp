// Character devices: CON, which the console serves, NUL, and the devices that fixtures install by name.
#include "sim/dos/kernel.h"
#include "sim/dos/paths.h"

namespace sim::dos {

void Kernel::installDevice(std::string_view name, FarPtr entry) {
    const std::string key = upperName(name);
    if (key.empty() || key.size() > 8 || key == "CON" || key == "NUL")
        throw std::invalid_argument("a device name has 1 to 8 characters and is not CON or NUL: " + key);
    for (Device& d : devices_)
        if (d.name == key) {
            d.entry = entry;
            return;
        }
    devices_.push_back(Device{key, entry});
}

int Kernel::findDevice(std::string_view name) const {
    const std::string key = upperName(name);
    for (size_t i = 0; i < devices_.size(); ++i)
        if (devices_[i].name == key) return static_cast<int>(i);
    return -1;
}

uint16_t Kernel::deviceCall(int device, DeviceRequest request, FarPtr buffer, uint16_t count) {
    Regs r;
    r.ax = request;
    r.cx = count;
    r.ds = buffer.seg;
    r.dx = buffer.off;
    machine_.farCall(devices_[static_cast<size_t>(device)].entry, r);
    if (r.carry())
        throw DosError(r.ax, "the device " + devices_[static_cast<size_t>(device)].name + " failed");
    return r.ax;
}

} // namespace sim::dos
