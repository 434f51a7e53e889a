#pragma once

// What differs between systems for the tests' child program (test_child.cpp).

// Makes standard input deliver its bytes as they are: no CR LF translation, no end at Ctrl-Z.
void makeStandardInputBinary();
