# Calls in from the compiled program to the transient routines already in assembly: the compiled -m16 code
# (calll, -mregparm=3: EAX, EDX, ECX) on one side, the transient routines' convention (transient.inc) on
# the other.

    .code16

    .section .text.transient,"ax",@progbits
# ---- uint16_t callTransient(uint16_t routine, const uint16_t* words, uint16_t count)
# AX = the routine's offset, EDX = its argument words in order, CX = how many. Pushes them last first,
# calls the routine near and removes them; the routine's AX is the result. EBX, ESI, EDI and EBP are kept
# whole for the compiled caller, as DS, ES and the clear direction flag are by the routine itself.
    .globl callTransient
callTransient:
    pushl %ebx
    pushl %esi
    pushl %edi
    pushl %ebp
    movw %sp, %bp
    movw %ax, %bx
    movw %cx, %si
    addw %si, %si
    addw %dx, %si               # SI: past the last word
    jcxz 2f
1:  subw $2, %si
    pushw (%si)
    loop 1b
2:  call *%bx
    movw %bp, %sp
    movzwl %ax, %eax
    popl %ebp
    popl %edi
    popl %esi
    popl %ebx
    retl

    .section .note.GNU-stack,"",@progbits
