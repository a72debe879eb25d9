# Entry of the format-table image, at its first byte: a stack of its own,
# then the driver with a0 (the row) as the boot monitor passed it.
	.set	noreorder		# delay slots are filled by hand
	.section .text.entry,"ax",@progbits
	.globl	table_entry
	.ent	table_entry
table_entry:
	la	$sp, table_stack_top - 16
	jal	format_table_main
	 nop
	.globl	halt			# also the formatter's fatal stop
halt:
1:	b	1b
	 nop
	.end	table_entry
