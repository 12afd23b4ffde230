#pragma once
#ifndef PASS_VALUE
#define PASS_VALUE 0.0
#endif
#ifndef EXTRA_VALUE
#define EXTRA_VALUE 0.0
#endif
