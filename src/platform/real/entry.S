# The resident part's doors: the entry slot of every routine the machine enters, the common entries that
# build a Regs and call the C++ routine, the resident stack. The calls out are in calls.S.
#
# Compiled -m16 code is 32-bit code with prefixes: it is called with calll, returns with retl, takes its
# first arguments in EAX, EDX, ECX (-mregparm=3), keeps EBX, ESI, EDI, EBP, and assumes SS = DS = ES and
# DF = 0. Plain .code16 here with a suffix on every instruction, so nothing changes size behind our back.

    .code16

#include "regs.inc"

    .set flagsIfTf, 0x0300
    # What an interrupt entry hands back, by the kind of its vector (the same rules as programRoutineRules):
    .set ruleHardware, 1        # every register and flag as the interrupted code had them
    .set ruleService, 2         # the registers the routine leaves, the flags the caller had

# ---- the entry slots: eight bytes each from offset 0, in the order of residentLayout::Entry
    .section .resident.slots,"ax",@progbits

    # An interrupt handler: the entry's rule and the routine's offset; the exit turns the two words into
    # the far address it leaves by (the IRET below, or the vector the routine passes the call on to).
    .macro interruptSlot routine, rule
    .balign 8, 0x90
    pushw $\rule
    pushw $\routine
    jmp interruptEntry
    .endm

    .globl residentSlots
residentSlots:
    interruptSlot _Z15keyboardHandlerRN8platform4RegsE, ruleHardware   # INT 09h, the keyboard's IRQ
    interruptSlot _Z12vsyncHandlerRN8platform4RegsE, ruleHardware      # INT 0Ah, the vertical sync's IRQ
    interruptSlot _Z14crtBiosHandlerRN8platform4RegsE, ruleService     # INT 18h, the CRT BIOS
    interruptSlot _Z16timerBiosHandlerRN8platform4RegsE, ruleService   # INT 1Ch, the timer BIOS
    interruptSlot _Z11idleHandlerRN8platform4RegsE, ruleService        # INT 28h, DOS idle
    interruptSlot _Z16multiplexHandlerRN8platform4RegsE, ruleService   # INT 2Fh; another ID is passed on
    # The STOP key during a pop-up (a hardware interrupt: it touches nothing), the default function-key
    # hook, the default holiday hook: each does nothing, so each is its return instruction alone.
    .balign 8, 0x90
returnByIret:
    iretw
    .balign 8, 0x90
    lretw
    .balign 8, 0x90
    retw
    .balign 8, 0x90

# ---- the common entries
    .section .resident.entry,"ax",@progbits

    # DX, SI, DI as they are and BP, DS, ES from their saves in the frame into the Regs at BP.
    .macro storeRegs bpSave, dsSave, esSave
    movw %dx, regsDx(%bp)
    movw %si, regsSi(%bp)
    movw %di, regsDi(%bp)
    movw \bpSave(%bp), %ax
    movw %ax, regsBp(%bp)
    movw \dsSave(%bp), %ax
    movw %ax, regsDs(%bp)
    movw \esSave(%bp), %ax
    movw %ax, regsEs(%bp)
    .endm

# Entered from an interrupt or a far call that pushed FLAGS (IF = 0): on the stack the routine's
# offset, the entry's rule, then IP, CS, FLAGS of the caller.
interruptEntry:
    pushl %ecx
    pushl %ebx
    pushl %eax                  # outside: eax(0) ebx(4) ecx(8) routine(12) rule(14) ip(16) cs(18) flags(20)
    movw %ss, %ax
    movl %esp, %ebx
    movw %cs, %cx
    cmpw %ax, %cx
    je 1f                       # the resident code runs already: continue below its frames
    movw %cx, %ss
    movw %cs:stackMark, %sp
1:  movzwl %sp, %esp
    pushw %ax                   # the outside SS:ESP, for lss
    pushl %ebx
    pushl %edx
    pushl %esi
    pushl %edi
    pushl %ebp
    pushw %ds
    pushw %es
    pushw %fs
    subw $regsSize, %sp         # Regs(0) fs(26) es(28) ds(30) ebp(32) edi(36) esi(40) edx(44) esp(48) ss(52)
    movzwl %sp, %ebp
    movw %ax, %fs
    movw %fs:0(%bx), %ax
    movw %ax, regsAx(%bp)
    movw %fs:4(%bx), %ax
    movw %ax, regsBx(%bp)
    movw %fs:8(%bx), %ax
    movw %ax, regsCx(%bp)
    storeRegs 32, 30, 28
    movw %fs:20(%bx), %ax
    movw %ax, regsFlags(%bp)
    movzwl %fs:12(%bx), %ecx
    callw callRoutine

    cli
    movw 52(%bp), %fs           # the outside stack's saves and the IRET frame
    movw 48(%bp), %bx
    cmpw $ruleHardware, %fs:14(%bx)
    je hardwareExit
    movw regsAx(%bp), %ax       # a service: its results into the saves; the frame keeps the caller's flags
    movw %ax, %fs:0(%bx)
    movw regsBx(%bp), %ax
    movw %ax, %fs:4(%bx)
    movw regsCx(%bp), %ax
    movw %ax, %fs:8(%bx)
    movl regsPassOnTo(%bp), %eax
    testl %eax, %eax
    jnz 2f
    movw %cs, %ax
    shll $16, %eax
    movw $returnByIret, %ax
2:  movl %eax, %fs:12(%bx)      # where the exit goes: the IRET, or the vector the call is passed on to
    movw regsFlags(%bp), %ax    # a call passed on arrives with the caller's flags, as INT leaves them
    andw $~flagsIfTf, %ax
    pushw %ax
    popfw                       # from here on only instructions that leave the flags alone
    movl 44(%bp), %edx
    movw regsDx(%bp), %dx
    movl 40(%bp), %esi
    movw regsSi(%bp), %si
    movl 36(%bp), %edi
    movw regsDi(%bp), %di
    movw 26(%bp), %fs
    movw regsEs(%bp), %es
    movw regsDs(%bp), %ds
    movw %bp, %bx               # bx comes back from the outside stack below
    movl %ss:32(%bx), %ebp
    movw %ss:regsBp(%bx), %bp
    lssl %ss:48(%bx), %esp
    popl %eax
    popl %ebx
    popl %ecx
    lretw

# A hardware interrupt: nothing of the routine's results, nor of the handlers it chained to, reaches the
# interrupted code: every register from its save, the IRET frame's flags as the interrupt pushed them.
hardwareExit:
    movw %cs, %fs:14(%bx)
    movw $returnByIret, %fs:12(%bx)
    movw %bp, %bx
    movl %ss:44(%bx), %edx
    movl %ss:40(%bx), %esi
    movl %ss:36(%bx), %edi
    movw %ss:26(%bx), %fs
    movw %ss:28(%bx), %es
    movw %ss:30(%bx), %ds
    movl %ss:32(%bx), %ebp
    lssl %ss:48(%bx), %esp
    popl %eax
    popl %ebx
    popl %ecx
    lretw

# A near procedure of the resident code (the holiday check), called by the resident code itself: on
# the stack the routine's offset, then the return offset.
    .globl nearEntry
nearEntry:
    pushl %ebp
    pushw %ds
    pushw %es
    pushl %eax
    pushl %ecx
    pushl %edx
    subw $regsSize, %sp         # Regs(0) edx(26) ecx(30) eax(34) es(38) ds(40) ebp(42) routine(46)
    movzwl %sp, %ebp
    movw %ax, regsAx(%bp)
    movw %bx, regsBx(%bp)
    movw %cx, regsCx(%bp)
    storeRegs 42, 40, 38
    pushfw
    popw regsFlags(%bp)
    movzwl 46(%bp), %ecx
    callw callRoutine

    movw regsAx(%bp), %ax       # the results into the saves, whose upper halves are the caller's
    movw %ax, 34(%bp)
    movw regsCx(%bp), %ax
    movw %ax, 30(%bp)
    movw regsDx(%bp), %ax
    movw %ax, 26(%bp)
    movw regsEs(%bp), %ax
    movw %ax, 38(%bp)
    movw regsDs(%bp), %ax
    movw %ax, 40(%bp)
    movw regsBp(%bp), %ax
    movw %ax, 42(%bp)
    movw regsBx(%bp), %bx
    movw regsSi(%bp), %si
    movw regsDi(%bp), %di
    pushw regsFlags(%bp)
    popfw                       # from here on only instructions that leave the flags alone
    leaw 26(%bp), %sp
    popl %edx
    popl %ecx
    popl %eax
    popw %es
    popw %ds
    popl %ebp
    leaw 2(%esp), %sp           # the routine's offset
    retw

# The holiday check's near entry, in the holiday section behind holidayEnd's word: it stays resident only
# with a holiday table.
    .section .holiday.entry,"ax",@progbits
    pushw $_Z12checkHolidayRN8platform4RegsE
    jmp nearEntry

    .section .resident.entry,"ax",@progbits
# The rest of the Regs at BP (the code segment, nothing passed on), DS = ES = CS, DF = 0, then the routine
# at ECX with the Regs.
callRoutine:
    movw %cs, %ax
    movw %ax, regsCs(%bp)
    movw %ax, %ds
    movw %ax, %es
    xorl %eax, %eax
    movl %eax, regsPassOnTo(%bp)
    cld
    movl %ebp, %eax
    calll *%ecx
    retw

# ---- the resident stack
    .section .resident.stack,"aw",@nobits
    .balign 2
    .globl residentStackBottom, residentStackTop
residentStackBottom:
    .skip RESIDENT_STACK_SIZE
residentStackTop:

    .section .note.GNU-stack,"",@progbits
