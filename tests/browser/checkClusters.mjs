// Opens a report of hosts placed in clusters in headless Chromium and checks the cluster section
// as a reader sees it, on screen and in print: each cluster's rollup row reads as expected, its
// hosts link to their tabs, and its drift list tells what differs between its hosts.
//
// usage: node checkClusters.mjs REPORT.html EXPECTED SCREENSHOT.png
// EXPECTED (JSON): {"clusters": [{"title": "DC1 / Prod-A", "rollup": [cells after the title],
//                   "hosts": n, "drift": [lines]}]}
import { checkInChromium } from './launchChromium.mjs';
import { pathToFileURL } from 'node:url';

const [report, expectedText, screenshot] = process.argv.slice(2);
if (!report || !expectedText || !screenshot) {
  console.error('usage: node checkClusters.mjs REPORT.html EXPECTED SCREENSHOT.png');
  process.exit(2);
}
const expected = JSON.parse(expectedText);

// What a reader sees of each cluster: its title, rollup cells, host links and drift lines, for
// the clusters that are laid out at all.
const readClusters = (page) => page.locator('#clusters tbody.cluster').evaluateAll((groups) =>
  groups.map((group) => {
    const shown = (e) => getComputedStyle(e).display !== 'none' &&
                         getComputedStyle(e).visibility !== 'hidden' &&
                         e.getBoundingClientRect().height > 0;
    const rollup = group.querySelector('.cluster-rollup');
    return {
      shown: shown(group) && shown(rollup),
      title: rollup.querySelector('th').innerText.trim(),
      rollup: Array.from(rollup.querySelectorAll('td')).map((cell) => cell.innerText.trim()),
      hosts: Array.from(group.querySelectorAll('.cluster-host a')).filter(shown).length,
      drift: Array.from(group.querySelectorAll('.drift-list li')).filter(shown)
        .map((item) => item.innerText.trim()),
    };
  }));

function compare(check, found, media) {
  check(found.length === expected.clusters.length,
        `${media}: ${expected.clusters.length} clusters, found ${found.length}`);
  expected.clusters.forEach((want, i) => {
    const got = found[i];
    if (!got) return;
    check(got.shown, `${media}: the cluster ${want.title} is shown`);
    check(got.title === want.title, `${media}: cluster ${i} is ${want.title}, found ${got.title}`);
    check(JSON.stringify(got.rollup) === JSON.stringify(want.rollup),
          `${media}: ${want.title} reads ${JSON.stringify(want.rollup)}, found ` +
          JSON.stringify(got.rollup));
    check(got.hosts === want.hosts, `${media}: ${want.title} shows ${want.hosts} host links, ` +
          `found ${got.hosts}`);
    check(JSON.stringify(got.drift) === JSON.stringify(want.drift),
          `${media}: ${want.title}'s drift reads ${JSON.stringify(want.drift)}, found ` +
          JSON.stringify(got.drift));
  });
}

await checkInChromium('clusters checked in Chromium', async (browser, check) => {
  const page = await browser.newPage({ viewport: { width: 1280, height: 900 } });
  await page.goto(pathToFileURL(report).href);
  compare(check, await readClusters(page), 'screen');
  // A host's link opens its tab.
  const link = page.locator('#clusters .cluster-host a').first();
  const target = await link.getAttribute('href');
  await link.click();
  check(await page.locator(`.nav-tabs li.active a[href='${target}']`).count() === 1,
        `a host's link opens its tab ${target}`);
  await page.locator('#clusters').screenshot({ path: screenshot });
  await page.emulateMedia({ media: 'print' });
  compare(check, await readClusters(page), 'print');
});
