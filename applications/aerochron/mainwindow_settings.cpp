#include "mainwindow.h"

// Settings.
