import { defineConfig } from 'vitest/config';
import { fileURLToPath } from 'node:url';
import { licenseManifestPlugin } from './build/licenseManifest.mjs';

const webDir = fileURLToPath(new URL('.', import.meta.url)).replace(/\/$/, '');

// The program embeds dist/ as its asset table, so the layout is fixed:
// index.html, assets/index-<hash>.js, assets/AnnotateWindow-<hash>.js,
// assets/SettingsWindow-<hash>.js (the settings view with its licence manifest)
// and a single assets/index-<hash>.css. No source maps, no inline scripts.
export default defineConfig({
  base: '/',
  esbuild: { jsx: 'automatic' },
  plugins: [licenseManifestPlugin({ webDir })],
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    sourcemap: false,
    cssCodeSplit: false,
    modulePreload: { polyfill: false },
    assetsInlineLimit: 0,
    target: 'es2022',
    chunkSizeWarningLimit: 4096,
    rollupOptions: {
      onwarn(warning, warn) {
        // Libraries mark their modules "use client"; that means nothing in this page.
        if (warning.code === 'MODULE_LEVEL_DIRECTIVE') return;
        warn(warning);
      },
      output: {
        entryFileNames: 'assets/index-[hash].js',
        chunkFileNames: 'assets/[name]-[hash].js',
        assetFileNames: 'assets/index-[hash][extname]',
      },
    },
  },
  server: { host: '127.0.0.1', port: 1420, strictPort: true },
  test: {
    environment: 'jsdom',
    globals: true,
    include: ['src/**/*.test.{ts,tsx}'],
    setupFiles: ['src/testing/setup.ts'],
    env: { TZ: 'Europe/Berlin' },
    // The whole suite runs beside the C++ tests; a busy machine must not fail it.
    testTimeout: 30000,
  },
});
