// The groups of forms the screens tool draws, one function per area.
#ifndef APP_SCREENS_H_
#define APP_SCREENS_H_

#include "app/screens_support.h"

namespace screens {

void CompanionScreens(const DemoSite& site, Shots& shots);
void CheckoutScreens(const DemoSite& site, Shots& shots);
void PayScreens(const DemoSite& site, Shots& shots);
void GatewayScreens(const DemoSite& site, Shots& shots);
void BackendScreens(const DemoSite& site, Shots& shots);
void SummaryScreens(const DemoSite& site, Shots& shots);
void MenuBoardScreens(const DemoSite& site, Shots& shots);

}  // namespace screens

#endif  // APP_SCREENS_H_
