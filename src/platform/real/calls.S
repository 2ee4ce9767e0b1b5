# Calls out of the program to other code: DOS, the BIOS, other programs' hooks.
#
# Compiled -m16 code calls these with calll and passes EAX, EDX, ECX (-mregparm=3), then the stack.

    .code16

#include "regs.inc"

    .section .text.calls,"ax",@progbits
# ---- calls out: void realCall(Regs* r, uint32_t target, uint32_t how)
# EAX = r, EDX = target (offset in the low word, segment in the high word), CX = how the call is made. The
# registers go in from r and come back into r.
    .set callFar, 0
    .set callInterrupt, 1             # FLAGS pushed, IF cleared: as INT does
    .globl realCall
realCall:
    pushl %ebp
    pushl %ebx
    pushl %esi
    pushl %edi
    pushw callFrame
    pushl %eax                  # frame: r(0) callFrame(4) edi(6) esi(10) ebx(14) ebp(18)
    movzwl %sp, %ebp
    testb $callInterrupt, %cl
    jz 1f
    pushfw
    cli
1:  pushw %cs
    pushw $callReturned
    pushl %edx
    movw %bp, callFrame
    movw 0(%bp), %si
    movw regsAx(%si), %ax
    movw regsBx(%si), %bx
    movw regsCx(%si), %cx
    movw regsDx(%si), %dx
    movw regsDi(%si), %di
    movw regsBp(%si), %bp
    movw regsEs(%si), %es
    pushw regsDs(%si)
    pushw regsSi(%si)
    popw %si
    popw %ds
    lretw
callReturned:
    pushfw
    pushw %ds
    pushw %bp
    pushw %si
    movw %ss, %si
    movw %si, %ds
    movw callFrame, %bp
    movw 0(%bp), %si
    movw %ax, regsAx(%si)
    movw %bx, regsBx(%si)
    movw %cx, regsCx(%si)
    movw %dx, regsDx(%si)
    movw %di, regsDi(%si)
    movw %es, regsEs(%si)
    popw regsSi(%si)
    popw regsBp(%si)
    popw regsDs(%si)
    popw regsFlags(%si)
    movw %bp, %sp
    popl %eax
    popw callFrame
    popl %edi
    popl %esi
    popl %ebx
    popl %ebp
    movw %ds, %ax
    movw %ax, %es
    cld
    retl

    .section .data.calls,"aw",@progbits
    .balign 2
# The frame of the innermost call out, found again when it returns.
callFrame:
    .word 0

    .section .note.GNU-stack,"",@progbits
