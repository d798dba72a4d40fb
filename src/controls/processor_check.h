// The chain needs MMX and conditional-move instructions; without them the program shows a
// message (caption "VORA", no owner) and ends before any window exists.
#pragma once

constexpr const char* PROCESSOR_NO_MMX_TEXT =
    "MMX Instructions Not Available On This Processor.\r\nThis Program Cannot Run";
constexpr const char* PROCESSOR_NO_CMOV_TEXT =
    "CMOV Instructions Not Available On This Processor.\r\nThis Program Cannot Run";

// 1 when the processor has both; 0 after the message, and the caller ends the program.
int ProcessorCheck();
