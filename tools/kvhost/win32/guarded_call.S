/* kvhost_guarded_call(fn, eax, edx, ecx, guard): calls fn with its three
 * arguments in EAX, EDX and ECX, as the plug-in's exports take them. Returns 0
 * when fn returns, 1 when the vectored handler resumed at guard->resume after
 * an exception: it sets ESP to guard->stack, where the callee-saved registers
 * wait, and the SEH chain head is put back as it was.
 * guard: +0 stack, +4 SEH chain head, +8 resume address. */
        .text
        .globl  _kvhost_guarded_call
        .def    _kvhost_guarded_call; .scl 2; .type 32; .endef
_kvhost_guarded_call:
        pushl   %ebp
        pushl   %ebx
        pushl   %esi
        pushl   %edi
        movl    36(%esp), %edi          /* guard */
        movl    %esp, 0(%edi)
        movl    %fs:0, %eax
        movl    %eax, 4(%edi)
        movl    $resume, 8(%edi)
        movl    20(%esp), %ebx          /* fn */
        movl    24(%esp), %eax
        movl    28(%esp), %edx
        movl    32(%esp), %ecx
        call    *%ebx
        xorl    %eax, %eax
        jmp     done
resume:
        movl    36(%esp), %edi
        movl    4(%edi), %eax
        movl    %eax, %fs:0
        movl    $1, %eax
done:
        popl    %edi
        popl    %esi
        popl    %ebx
        popl    %ebp
        ret
