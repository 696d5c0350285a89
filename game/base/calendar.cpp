// The game clock's stopwatches and the game calendar. The calendar keeps its designed month
// rule (months from 0, odd months 31 days, month 2 with 28 or 29): stored dates rely on it.
#include "game/gamebase.h"

// A stopwatch copies the shared game clock when started; stopping it records the end and the
// elapsed time but leaves the start alone, so it can be read again and again as a running total.
// Dates and times are stored unchecked by their setters, and Game_IncTime hands whole days to
// Game_NextDay, which carries them into months and years.
void Game_StartFTimeUnit(T_TIMEUNIT *unit)
{
    unit->start = _InGameBase.gameclock.load(std::memory_order_acquire);
}

uint32_t Game_StopFTimeUnit(T_TIMEUNIT *unit)
{
    unit->end = _InGameBase.gameclock.load(std::memory_order_acquire);
    unit->elapsed = unit->end - unit->start;
    return unit->elapsed;
}

void Game_SetDate(T_DATE *date, uint16_t year, uint8_t month, uint8_t day)
{
    date->year = year;
    date->month = month;
    date->day = day;
}

void Game_SetTime(T_TIME *time, uint8_t hours, uint8_t minutes, uint8_t seconds)
{
    time->hours = hours;
    time->minutes = minutes;
    time->seconds = seconds;
}

namespace {

uint8_t DaysInMonth(const T_DATE *date)
{
    if ((date->month & 1) != 0) {
        return 31;
    }
    if (date->month == 2) {
        return date->year % 4 == 0 ? 29 : 28;
    }
    return 30;
}

}  // namespace

void Game_NextDay(T_DATE *date)
{
    date->day++;
    if (date->day > DaysInMonth(date)) {
        date->day = 1;
        date->month++;
        // Month 11 is the last: day 31 of month 11 becomes day 1 of month 0 in the next year.
        if (date->month > 11) {
            date->month = 0;
            date->year++;
        }
    }
}

void Game_IncTime(T_DATE *date, T_TIME *time, uint8_t hours, uint8_t minutes, uint8_t seconds)
{
    // Each sum carries into the next unit: 23:59:50 plus 15 seconds gives s = 65, m = 60 and h =
    // 24, so 00:00:05 and one day more.
    uint32_t s = uint32_t(time->seconds) + seconds;
    uint32_t m = uint32_t(time->minutes) + minutes + s / 60;
    uint32_t h = uint32_t(time->hours) + hours + m / 60;
    time->seconds = uint8_t(s % 60);
    time->minutes = uint8_t(m % 60);
    time->hours = uint8_t(h % 24);
    for (uint32_t days = h / 24; days > 0; days--) {
        Game_NextDay(date);
    }
}
