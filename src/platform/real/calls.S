# Calls out of the program to other code, and the stack switch of the pop-up. The resident part and the
# transient program each link a copy of this file and of the platform (the build renames the resident
# copy's symbols): the move of the resident copy over the environment overwrites the resident part of the
# running image, so the transient program must never run code that lies there.
#
# Compiled -m16 code calls these with calll and passes EAX, EDX, ECX (-mregparm=3), then the stack.

    .code16

#include "regs.inc"

    # Room that a BIOS or DOS call may take on our stack before it moves to a stack of its own (MS-DOS
    # pushes nine registers on the caller's stack); an interrupt inside the call starts below it.
    .set calleeRoom, 64

    .section .text.calls,"ax",@progbits
# ---- calls out: void realCall(Regs* r, uint32_t target, uint32_t how, const uint16_t* args)
# EAX = r, EDX = target (offset in the low word, segment in the high word), CX = kind | count << 8,
# 4(%esp) = the stack arguments (args[count - 1] ends on top). The registers go in from r and come back
# into r. While the call runs, stackMark lies below everything the call may have pushed, so an
# interrupt that arrives inside it, on another stack, continues below the frames in use.
    .set callFar, 0
    .set callInterrupt, 1             # FLAGS pushed, IF cleared: as INT does
    .set callNear, 2
    .set callKeepsMark, 4             # the call never comes back (keep process): the mark stays as it is
    .globl realCall
realCall:
    pushl %ebp
    pushl %ebx
    pushl %esi
    pushl %edi
    pushw stackMark
    pushw callFrame
    pushl %eax                  # frame: r(0) callFrame(4) mark(6) edi(8) esi(12) ebx(16) ebp(20) ret(24) args(28)
    movzwl %sp, %ebp
    movl 28(%bp), %esi
    movzbw %ch, %bx
1:  testw %bx, %bx
    jz 2f
    pushw (%si)
    addw $2, %si
    decw %bx
    jmp 1b
2:  testb $callNear, %cl
    jz 3f
    pushw $callReturned         # a near return, then the target as a far address in this segment
    pushw %cs
    pushw %dx
    jmp 5f
3:  testb $callInterrupt, %cl
    jz 4f
    pushfw
    cli
4:  pushw %cs
    pushw $callReturned
    pushl %edx
5:  testb $callKeepsMark, %cl
    jnz 6f
    movw %sp, %ax
    subw $calleeRoom, %ax
    movw %ax, stackMark
6:  movw %bp, callFrame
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
    movw %bp, %sp               # drops the stack arguments
    popl %eax
    popw callFrame
    popw stackMark
    popl %edi
    popl %esi
    popl %ebx
    popl %ebp
    movw %ds, %ax
    movw %ax, %es
    cld
    retl

# ---- void runOnStackAsm(uint32_t top, FarAddress* saved, void (*routine)(void*), void* context)
# EAX = the new stack's top (offset low, segment high), EDX = saved, ECX = routine, 4(%esp) = context.
# A routine asked for while the resident stack is in use runs on it, below the frames there: every entry
# from outside has moved to it, and the compiled pop-up with the interrupts nested in it needs more room
# than a private stack of the pop-up's own would give.
    .globl runOnStackAsm
runOnStackAsm:
    pushl %ebx
    pushl %esi
    pushl %edi
    pushl %ebp
    movl 20(%esp), %ebx
    movl %edx, %esi
    pushfw
    popw %di                    # the caller's interrupt flag, for the routine and for the way back
    cli
    movw %sp, 0(%si)
    movw %ss, 2(%si)
    movw %cs, %dx
    movw %ss, %bp
    cmpw %dx, %bp
    jne 1f
    cmpw $residentStackBottom, %sp
    jb 1f
    cmpw $residentStackTop, %sp
    jbe 2f
1:  movl %eax, %edx
    shrl $16, %edx
    movw %dx, %ss
    movzwl %ax, %esp
2:  pushw %di
    popfw
    movl %ebx, %eax
    calll *%ecx
    cli
    lssw 0(%si), %sp
    pushw %di
    popfw
    popl %ebp
    popl %edi
    popl %esi
    popl %ebx
    retl

    .section .data.calls,"aw",@progbits
    .balign 2
    .globl stackMark
# Where an entry from outside puts its frames: the top of the resident stack, or below the frames of a
# call out that is under way. (The transient program's copy is written but never read.)
stackMark:
    .word residentStackTop
# The frame of the innermost call out, found again when it returns.
callFrame:
    .word 0

    .section .note.GNU-stack,"",@progbits
