// All host utilities of the Hmx library.
#pragma once

#include "Hmx/CStringT.h"
#include "Hmx/FilePath.h"
#include "Hmx/HmxAppPropData.h"
#include "Hmx/HmxArchive.h"
#include "Hmx/HmxGUID.h"
#include "Hmx/HmxMessageQueue.h"
#include "Hmx/HmxPolicy.h"
#include "Hmx/HmxSysInfo.h"
#include "Hmx/HmxThread.h"
#include "Hmx/HmxTime.h"
#include "Hmx/StringConv.h"
