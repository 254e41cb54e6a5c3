/*
 * Starts the shell by handing control to run().
 */
#include "shell/app.h"

int main() { kelvor::shell::run(); }
