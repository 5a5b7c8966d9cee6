/* The start of the plug-in's unwind tables. This object is the first of the
 * DLL's link, so its empty piece of .eh_frame stands where the section
 * begins; the library's entry hands that address to the unwinder, as the
 * start files that the DLL goes without would. */
__attribute__((section(".eh_frame"), aligned(4), used)) const char keepvault_unwind_tables[] = {};
