// Times a report in headless Chromium as a reader meets it: from opening the file to the load
// event and to the first contentful paint, then a click on a host's tab until the next frame
// is drawn with its panel open (several tabs spread over the strip, the median and the
// slowest). Then a sort of the overview by a column and, on an overview shown a page at a time,
// "Show all" and a sort with every row shown, each to the next frame. Used by scripts/bench.sh
// on the fleet benchmark's reports.
// Usage: node reportTiming.mjs REPORT.html [CLICKS]
import { launchChromium } from './launchChromium.mjs';
import { pathToFileURL } from 'node:url';
import { statSync } from 'node:fs';

const [report, clicksText] = process.argv.slice(2);
if (!report) {
  console.error('usage: node reportTiming.mjs REPORT.html [CLICKS]');
  process.exit(2);
}
const clicks = Number(clicksText || 7);
const browser = await launchChromium();
try {
  const page = await browser.newPage();
  const opened = Date.now();
  await page.goto(pathToFileURL(report).href, { waitUntil: 'load' });
  const loadMs = Date.now() - opened;
  const paint = await page.evaluate(() => {
    const entry = performance.getEntriesByName('first-contentful-paint')[0];
    return entry ? entry.startTime : null;
  });
  const overviewShown = await page.locator('#overview').isVisible();
  const tabs = await page.locator("[role='tab']").count();
  const times = [];
  for (let i = 1; i <= clicks && tabs > 1; ++i) {
    const index = Math.min(tabs - 1, Math.round((i * (tabs - 1)) / clicks));
    times.push(await page.evaluate(async (n) => {
      const link = document.querySelectorAll("[role='tab']")[n];
      const start = performance.now();
      link.click();
      const panel = document.querySelector(link.getAttribute('href'));
      // The frame after the click is drawn once the next animation frame has run.
      await new Promise((done) => requestAnimationFrame(() => setTimeout(done, 0)));
      if (getComputedStyle(panel).display === 'none') throw new Error(`tab ${n} did not open`);
      return performance.now() - start;
    }, index));
  }
  // A click on what the selector finds, to the next frame drawn.
  const timeClick = (selector) => page.evaluate(async (what) => {
    const target = document.querySelector(what);
    if (!target) return null;
    const start = performance.now();
    target.click();
    await new Promise((done) => requestAnimationFrame(() => setTimeout(done, 0)));
    return performance.now() - start;
  }, selector);
  const sortBy = "#overview th[data-sort='number'] button";
  const overviewMs = { sortMs: await timeClick(sortBy) };
  if (await page.locator('#overview[data-page-size]').count() === 1) {
    overviewMs.showAllMs = await timeClick('#overview .overview-all');
    overviewMs.sortAllMs = await timeClick(sortBy);
  }
  times.sort((a, b) => a - b);
  const median = times.length ? times[Math.floor(times.length / 2)] : null;
  const round = (ms) => (ms === null ? null : Math.round(ms * 10) / 10);
  console.log(JSON.stringify({
    report, bytes: statSync(report).size, tabs, overviewShown, loadMs,
    firstContentfulPaintMs: round(paint), tabSwitchMedianMs: round(median),
    tabSwitchWorstMs: round(times.length ? times[times.length - 1] : null),
    ...Object.fromEntries(Object.entries(overviewMs).map(([key, ms]) => [key, round(ms)])),
  }));
} finally {
  await browser.close();
}
