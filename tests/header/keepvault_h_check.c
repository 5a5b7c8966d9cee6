/* keepvault.h as a C host includes it: it compiles as C11 by itself, with
 * every warning fatal, and each export's address has the type that its
 * Keepvault...Function names (GCC refuses an initialisation from another
 * function pointer type, regparm(3) or not). The build is the check. */
#include "keepvault/keepvault.h"

KeepvaultCalculateFunction const keepvault_calculate_address = Calculate;
KeepvaultNumInputsFunction const keepvault_num_inputs_address = NumInputs;
KeepvaultNumOutputsFunction const keepvault_num_outputs_address = NumOutputs;
KeepvaultInputNameFunction const keepvault_input_name_address = InputName;
KeepvaultOutputNameFunction const keepvault_output_name_address = OutputName;
KeepvaultSimStartFunction const keepvault_sim_start_address = SimStart;
KeepvaultSimStopFunction const keepvault_sim_stop_address = SimStop;
#if !defined(_WIN32)
KeepvaultCalculateStatusFunction const keepvault_calculate_status_address = KeepvaultCalculateStatus;
KeepvaultVersionFunction const keepvault_version_address = KeepvaultVersion;
#endif
