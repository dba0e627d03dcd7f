function G = wavedenoise(F, varargin)
% WAVEDENOISE  Remove Gaussian noise from an image by soft thresholds on its wavelet details.
%
%   G = wavedenoise(F)
%   G = wavedenoise(F, NAME, VALUE, ...)
%
%   Transforms each channel of F with WAVEANALYZE, shrinks every detail
%   subband toward zero by a soft threshold of its own, and transforms back
%   with WAVESYNTH. The threshold of a subband is BayesShrink's,
%   Sigma^2 / sqrt(max(var - Sigma^2, 0)) with var the subband's mean
%   square, times 'Scale'. The transform is periodic: it runs on the image
%   extended past each border by its reflection, 32 pixels (fewer for a
%   smaller image) rounded up to a multiple of 2^Levels, so that it sees no
%   seam at the borders and any image size works; the result is cropped
%   back.
%
%   F is a grey-level (M-by-N) or colour (M-by-N-by-C) image of class uint8,
%   uint16, int16, single, double or logical. G has F's size and class: an
%   integer image is denoised on the [0, 1] scale of im2double and rounded
%   back, a single or double image keeps its own values.
%
%   Options:
%     'Sigma'    noise standard deviation on the scale of im2double(F), one
%                value or one per channel; default: estimated by NOISELEVEL.
%     'Levels'   transform levels; default 5 (fewer for a small image).
%     'Filter'   orthonormal scaling filter; default Daubechies-8.
%     'Scale'    factor on every threshold; default 1.
%     'Shifts'   cycle shifts along each direction, each a transform of its
%                own; default 2 (2-by-2 shifts), at most 64.
%     'Verbose'  true to print each channel's noise level and thresholds.
%
%   With its defaults, wavedenoise comes within 0.3 dB of scikit-image's
%   denoise_wavelet (BayesShrink, soft, rescale_sigma), or beats it, on
%   photographs with noise of 0.05 and 0.1 (the table is in the README).
%
%   Example:
%     img = imrestore_sample();
%     noisy = img + 0.05 * randn(size(img));
%     clean = wavedenoise(noisy(1:250, :));    % any size
%     imshow([noisy(1:250, :) clean])
%
%   See also WAVEANALYZE, WAVESYNTH, NOISELEVEL, TVDENOISE.

[x, back] = imrestore_unit_image('wavedenoise', F);
c = imrestore_checks();
daubechies8 = [0.2303778133088964 0.7148465705529154 0.6308807679298587 -0.0279837694168599 ...
               -0.1870348117190931 0.0308413818355607 0.0328830116668852 -0.0105974017850690];
filterCheck = {@(v) isnumeric(v) && isreal(v) && isvector(v) && numel(v) >= 2 && mod(numel(v), 2) == 0 && ...
                    all(isfinite(v)), 'a real vector of even length'};
opts = imrestore_options('wavedenoise', ...
                         struct('Sigma', [], 'Levels', 5, 'Filter', daubechies8, 'Scale', 1, 'Shifts', 2, 'Verbose', false), ...
                         struct('Sigma', {c.sigma}, 'Levels', {c.count}, 'Filter', {filterCheck}, ...
                                'Scale', {c.positive}, 'Shifts', {c.count}, 'Verbose', {c.flag}), varargin);
G = back(imrestore_denoise('wavedenoise', x, double(opts.Sigma), ...
                          [double(opts.Levels), double(opts.Scale), double(opts.Shifts), ...
                           double(logical(opts.Verbose))], ...
                          double(opts.Filter(:)')));
end

%!shared img, noisy, psnr1
%! img = imrestore_sample();
%! randn('state', 5);
%! noisy = img + 0.05 * randn(size(img));
%! psnr1 = @(u, ref) 10 * log10(1 / mean((double(u(:)) - ref(:)).^2));

%!test
%! ## the defaults raise the PSNR; a larger scale smooths more
%! u = wavedenoise(noisy);
%! assert(size(u), size(noisy));
%! assert(psnr1(u, img) > psnr1(noisy, img) + 4);
%! assert(isequal(wavedenoise(noisy, 'Sigma', noiselevel(noisy)), u));
%! assert(std(wavedenoise(noisy, 'Scale', 4)(:)) < std(u(:)));

%!test
%! ## any size, class kept, colour per channel, tiny images untouched
%! part = noisy(1:101, 1:77);
%! u = wavedenoise(part);
%! assert(size(u), [101 77]);
%! assert(psnr1(u, img(1:101, 1:77)) > psnr1(part, img(1:101, 1:77)) + 3);
%! u16 = wavedenoise(uint16(65535 * part));
%! assert(class(u16), 'uint16');
%! rgb = wavedenoise(cat(3, part, part));
%! assert(rgb(:, :, 2), u, 1e-12);
%! assert(wavedenoise([0.5 0.2]), [0.5 0.2]);
%! assert(size(wavedenoise(noisy(1:3, 1:40))), [3 40]);

%!test
%! ## the Haar filter and one level work too
%! u = wavedenoise(noisy, 'Filter', [1 1] / sqrt(2), 'Levels', 1);
%! assert(psnr1(u, img) > psnr1(noisy, img));

%!error <'Filter' must be a real vector of even length> wavedenoise(noisy, 'Filter', [1 1 1])
%!error <'Levels' must be a positive integer> wavedenoise(noisy, 'Levels', 1.5)
%!error <'Shifts' must be a positive integer of at most 64> wavedenoise(noisy, 'Shifts', 65)
%!error <unknown option> wavedenoise(noisy, 'Threshold', 0.1)
