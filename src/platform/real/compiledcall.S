# Calls out of the transient assembly into the routines still compiled: one entry a routine, under the
# routine's own name in the transient convention (transient.inc), each calling the compiled -m16 C++
# (calll, -mregparm=3: the one argument in EAX) with SP's upper half cleared, which the compiled code
# addresses its stack by. The compiled code keeps EBX, ESI, EDI, EBP, DS and ES and the clear direction
# flag, and gives its result in AX. An entry goes when its routine is in assembly.

    .code16
    .arch generic32              # the 80386 and later, as the compiled code itself

    .section .text.compiledcall,"ax",@progbits

    .globl loadHolidays
loadHolidays:
    movzwl %sp, %esp
    calll _Z12loadHolidaysv
    retw

    .globl dispatchMaintenance
dispatchMaintenance:
    movzwl %sp, %esp
    calll _Z19dispatchMaintenancev
    retw

    .globl maintenanceMessages
maintenanceMessages:
    movzwl %sp, %esp
    movzwl 2(%esp), %eax
    calll _Z19maintenanceMessagesPKc
    retw

    .globl installCopy
installCopy:
    movzwl %sp, %esp
    calll _Z11installCopyv
    retw

    .globl setCopyLabel
setCopyLabel:
    movzwl %sp, %esp
    calll _Z12setCopyLabelv
    retw

    .globl goResident
goResident:
    movzwl %sp, %esp
    calll _Z10goResidentv
    retw

    .section .note.GNU-stack,"",@progbits
