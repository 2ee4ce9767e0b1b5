// The 8259A interrupt controllers: requests, the in-service register, the mask, EOI.
#include "sim/core/machine.h"

namespace sim {

void Pic::raise(uint8_t irq) {
    irr = static_cast<uint8_t>(irr | (1u << irq));
}

int Pic::pending() const {
    for (int irq = 0; irq < 8; ++irq) {
        const uint8_t bit = static_cast<uint8_t>(1u << irq);
        if (isr & bit) return -1; // an interrupt of this or higher priority is in service
        if (irr & ~imr & bit) return irq;
    }
    return -1;
}

void Pic::acknowledge(uint8_t irq) {
    const uint8_t bit = static_cast<uint8_t>(1u << irq);
    irr = static_cast<uint8_t>(irr & ~bit);
    isr = static_cast<uint8_t>(isr | bit);
}

uint8_t Pic::read(uint16_t port) const {
    return (port & 0x02) == 0 ? (readIsr ? isr : irr) : imr;
}

void Pic::write(uint16_t port, uint8_t value) {
    if (port & 0x02) {
        if (initStep > 0)
            --initStep; // ICW2, ICW3, ICW4: the vector base and cascading stay as the BIOS set them
        else
            imr = value;
        return;
    }
    if (value & 0x10) { // ICW1: re-initialisation; ICW3 only when cascaded, ICW4 when asked for
        isr = irr = 0;
        imr = 0;
        readIsr = false;
        initStep = static_cast<uint8_t>(1 + ((value & 0x02) ? 0 : 1) + ((value & 0x01) ? 1 : 0));
        return;
    }
    if (value & 0x08) { // OCW3: which register the next read of port 00h gives
        if (value & 0x02) readIsr = (value & 0x01) != 0;
        return;
    }
    const uint8_t command = value >> 5; // OCW2
    if (command == 0x1) {               // non-specific EOI: the highest priority in service ends
        for (int irq = 0; irq < 8; ++irq) {
            if (isr & (1u << irq)) {
                isr = static_cast<uint8_t>(isr & ~(1u << irq));
                break;
            }
        }
    } else if (command == 0x3) { // specific EOI
        isr = static_cast<uint8_t>(isr & ~(1u << (value & 7)));
    }
}

void Pic::serialize(Serializer& s) {
    s(irr);
    s(isr);
    s(imr);
    s(readIsr);
    s(initStep);
}

} // namespace sim
