# Entry, the switch to flat data segments, and the byte moves of the DOS
# player. The program runs in one segment: CS = DS = ES = SS = the load
# segment, with the stack below 64 KiB and data reached by 32-bit offsets.
        .code16

        .section .text.start, "ax"
        .global _start
_start:
        cli
        mov     %cs, %ax
        mov     %ax, %ds
        mov     %ax, %es
        mov     %ax, %ss
        movl    $__stack_top, %esp      # the upper half must be 0: code addresses through %esp
        sti
        cld
        # Under EMM386 and the like the CPU runs us in virtual-8086 mode,
        # where the switch below would fault: PE reads as set there.
        smsw    %ax
        testb   $1, %al
        jnz     .Lv86
        calll   enter_unreal
        calll   dos_main
        movw    $0x4C00, %ax
        int     $0x21
.Lv86:
        movw    $v86_message, %dx
        movb    $0x09, %ah
        int     $0x21
        movw    $0x4C01, %ax
        int     $0x21

        .text
# Gives DS, ES, FS, GS and SS 4 GiB limits while keeping their real-mode
# bases: a moment in protected mode with interrupts off, loading a flat data
# descriptor, then back. Called from C (32-bit call); changes no register.
        .global enter_unreal
enter_unreal:
        pushfl
        pushl   %eax
        pushl   %ebx
        pushl   %ecx
        push    %ds
        push    %es
        push    %fs
        push    %gs
        cli
        xorl    %eax, %eax
        mov     %ds, %ax
        shll    $4, %eax
        addl    $gdt, %eax
        movl    %eax, gdt_base
        lgdtl   gdt_pointer
        mov     %ss, %cx
        movl    %cr0, %eax
        orb     $1, %al
        movl    %eax, %cr0
        jmp     1f
1:      movw    $8, %bx
        mov     %bx, %ds
        mov     %bx, %es
        mov     %bx, %fs
        mov     %bx, %gs
        mov     %bx, %ss
        andb    $0xFE, %al
        movl    %eax, %cr0
        jmp     2f
2:      mov     %cx, %ss
        pop     %gs
        pop     %fs
        pop     %es
        pop     %ds
        popl    %ecx
        popl    %ebx
        popl    %eax
        popfl
        retl

# The compiler's own string instructions would count in CX and address
# through SI/DI; these use ECX, ESI and EDI, so they work past 64 KiB.
        .global memcpy
memcpy:
        pushl   %esi
        pushl   %edi
        movl    12(%esp), %edi
        movl    16(%esp), %esi
        movl    20(%esp), %ecx
        pushl   %edi
        cld
.Lforward:                              # four bytes at a time, then the rest
        movl    %ecx, %eax
        shrl    $2, %ecx
        addr32 rep movsl
        movl    %eax, %ecx
        andl    $3, %ecx
        addr32 rep movsb
        popl    %eax
        popl    %edi
        popl    %esi
        retl

        .global memmove
memmove:
        pushl   %esi
        pushl   %edi
        movl    12(%esp), %edi
        movl    16(%esp), %esi
        movl    20(%esp), %ecx
        pushl   %edi
        cld
        cmpl    %esi, %edi
        jbe     .Lforward               # destination below the source: forwards is safe
        std                             # else backwards, byte by byte from the end
        leal    -1(%esi,%ecx), %esi
        leal    -1(%edi,%ecx), %edi
        addr32 rep movsb
        cld
        popl    %eax
        popl    %edi
        popl    %esi
        retl

        .global memset
memset:
        pushl   %edi
        movl    8(%esp), %edi
        movzbl  12(%esp), %eax
        movl    16(%esp), %ecx
        pushl   %edi
        imull   $0x01010101, %eax, %eax
        cld
        pushl   %ecx
        shrl    $2, %ecx
        addr32 rep stosl
        popl    %ecx
        andl    $3, %ecx
        addr32 rep stosb
        popl    %eax
        popl    %edi
        retl

        .section .data
        .balign 8
gdt:
        .quad   0
        .quad   0x008F92000000FFFF      # data, read/write, base 0, limit 4 GiB, 16-bit
gdt_pointer:
        .word   15
gdt_base:
        .long   0

        .section .rodata
v86_message:
        .ascii  "This intro needs real mode, but the CPU is in virtual 8086 mode "
        .ascii  "(EMM386 or a similar memory manager is loaded).\r\n$"
